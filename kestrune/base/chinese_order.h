// The order in which Chinese readers look for a name in a list: Latin letters and digits
// first, then the characters of GB 2312, whose 3,755 everyday characters stand in pinyin
// order (the rarer ones after them by radical and stroke), then every other character by code
// point. Comparing the keys of two texts byte by byte compares the texts in that order.
//
//   std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) {
//     return chinese_sort_key(a.title) < chinese_sort_key(b.title);
//   });
#pragma once

#include <string>
#include <string_view>

namespace kestrune::base {

// The sort key of valid UTF-8 `text`.
std::string chinese_sort_key(std::string_view text);
} // namespace kestrune::base
