// Small text helpers shared by the learning records' tables and files.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::learning::internal {

// A text that may become a key or field of a tab-separated learning file: not empty, not only
// white space, and free of TAB, CR and LF, so that its row reads back as written.
bool is_recordable(std::string_view text);

// The pieces of `text` between TABs, every piece kept (empty ones too).
std::vector<std::string_view> split_tabs(std::string_view text);

// Counts stop at their maximum instead of wrapping.
inline std::uint32_t saturating_increment(std::uint32_t count) {
  return count == std::numeric_limits<std::uint32_t>::max() ? count : count + 1;
}
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The text in Rust-style debug quotes ("a\"b"), for debug fields of log events.
std::string debug_quoted(std::string_view text);

} // namespace kestrune::learning::internal
