// UsageCounts: what one commit adds to the day's usage statistics, and UsageSnapshot, the
// summary the statistics give back (read by the settings program, never by the engine).
//
//   UsageCounts counts = text_usage_counts("我爱 Rust");   // 2 hanzi, 1 English word, 1 commit
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::core {

struct UsageCounts {
  std::uint64_t hanzi = 0;    // Han characters
  std::uint64_t zh_words = 0; // Chinese words
  std::uint64_t en_words = 0; // English words
  std::uint64_t commits = 0;

  friend bool operator==(const UsageCounts&, const UsageCounts&) = default;
};

struct UsageSnapshot {
  std::optional<std::string> first_date; // YYYY-MM-DD of the earliest day; none when empty
  UsageCounts today;
  UsageCounts last_7_days;
  UsageCounts total;
  std::uint32_t days = 0; // days with counts

  friend bool operator==(const UsageSnapshot&, const UsageSnapshot&) = default;
};

// The counts of a committed text before its Chinese words are counted: the Han characters
// (U+3400-U+4DBF, U+4E00-U+9FFF, U+F900-U+FAFF, U+20000-U+323AF), the English words (maximal
// runs of ASCII letters, "'" and "-" holding at least one letter), zh_words 0 and one commit.
UsageCounts text_usage_counts(std::string_view text);

} // namespace kestrune::core
