// LevelTable: a word-level table of one learning language (CEFR levels for English, JLPT levels
// for Japanese; the names come from the file), read from assets/levels/levels-{code}.tsv. The
// vocabulary book breaks its summary down by these levels.
//
//   auto table = translate::parse_level_table(text);        // "# levels\tA1\tA2", "apple\tA1"
//   translate::level_of_word(*table, "Apple");               // 0: A1
//
// Words are kept and looked up fully lower-cased; a Japanese word that is not listed is tried
// once more without a trailing する, な or だ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestrune/translate/translate_error.h"

namespace kestrune::translate {

// The message of the Parse error for a data line without a TAB (a backslash and a t, as shown).
inline constexpr std::string_view kExpectedWordTabLevel = "expected `word\\tlevel`";

struct LevelTable {
  // The level header's names in order, then the names first met in data lines.
  std::vector<std::string> levels;
  // Per level, the distinct words listed at it (a repeated word counts where it was first).
  std::vector<std::uint64_t> level_words;
  // Lower-cased word -> index into `levels`.
  std::unordered_map<std::string, std::size_t> words;

  friend bool operator==(const LevelTable&, const LevelTable&) = default;
};

// Lines end at LF (a CR before it dropped) and are not trimmed. "# levels" and a TAB start the
// level header; other '#' lines and empty lines are skipped; a data line is word, TAB, level
// name (everything after the first TAB). A data line without a TAB rejects the whole table.
std::expected<LevelTable, TranslateError> parse_level_table(std::string_view text);

// The error parse_level_table gives for `text`, found without building the table: the start-up
// checks a table this way and leaves the parse to the first summary that needs it.
std::expected<void, TranslateError> check_level_table(std::string_view text);

// The level index of `word`, or nullopt when the table does not place it.
std::optional<std::size_t> level_of_word(const LevelTable& table, std::string_view word);

} // namespace kestrune::translate
