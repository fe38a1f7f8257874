// Line handling shared by the dictionary and word-list text readers.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kestrune::dictionary::internal {

// A trimmed line that holds no entry: empty, or a comment.
inline bool is_skipped_line(std::string_view trimmed) {
  return trimmed.empty() || trimmed.front() == '#';
}

// The first N TAB-separated fields of a line; fields after the N-th are ignored.
template <std::size_t N> struct TabFields {
  std::array<std::string_view, N> field{};
  std::size_t count = 0; // fields present, at most N

  bool has(std::size_t i) const { return i < count; }
};

template <std::size_t N> TabFields<N> split_tab_fields(std::string_view line) {
  TabFields<N> fields;
  while (fields.count < N) {
    const std::size_t tab = line.find('\t');
    fields.field[fields.count++] = line.substr(0, tab);
    if (tab == std::string_view::npos) {
      break;
    }
    line.remove_prefix(tab + 1);
  }
  return fields;
}

} // namespace kestrune::dictionary::internal
