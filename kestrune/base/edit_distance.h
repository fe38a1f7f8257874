// Levenshtein distance (insertions, deletions and substitutions, each costing 1) between two
// sequences: bytes, code points, or anything comparable with ==.
//
//   base::edit_distance(std::string_view("nihao"), std::string_view("nihoa"));  // 2
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace kestrune::base {

// The distances from `a` to every prefix of `b`: entry j is the distance to b[0, j).
template <class T>
std::vector<std::size_t> edit_distance_row(std::span<const T> a, std::span<const T> b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row;
}

template <class T> std::size_t edit_distance(std::span<const T> a, std::span<const T> b) {
  return edit_distance_row(a, b).back();
}

inline std::vector<std::size_t> edit_distance_row(std::string_view a, std::string_view b) {
  return edit_distance_row(std::span<const char>(a), std::span<const char>(b));
}

inline std::size_t edit_distance(std::string_view a, std::string_view b) {
  return edit_distance_row(a, b).back();
}

} // namespace kestrune::base
