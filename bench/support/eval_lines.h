// The typed inputs of the benchmarks: the pinyin column of an evaluation file (lines of
// "pinyin TAB text ..."), the development set by default or the file named by
// KESTRUNE_BENCH_EVAL, with a few lines of our own when neither can be read.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace kestrune::bench {

inline const char* eval_file_path() {
  const char* chosen = std::getenv("KESTRUNE_BENCH_EVAL");
  return chosen != nullptr && *chosen != '\0' ? chosen : "/work/shared/eval/dev300.tsv";
}

// Lines whose pinyin is made of lower-case letters only, in file order.
inline std::vector<std::string> read_eval_lines(const char* path = eval_file_path()) {
  std::vector<std::string> lines;
  std::ifstream eval(path);
  std::string line;
  while (std::getline(eval, line)) {
    std::string pinyin = line.substr(0, line.find('\t'));
    const bool letters =
        !pinyin.empty() && std::ranges::all_of(pinyin, [](char c) { return c >= 'a' && c <= 'z'; });
    if (letters) {
      lines.push_back(std::move(pinyin));
    }
  }
  if (lines.empty()) {
    lines = {"nihao", "woaibeijingtiananmen", "zhongguorenmin"};
  }
  return lines;
}

// The `quantile` (0 to 1) of `values` by nearest rank: the smallest value that at least that
// share of the values does not exceed; 0 for none. Reorders `values`.
template <class T> T quantile_of(std::vector<T>& values, double quantile) {
  if (values.empty()) {
    return T{};
  }
  const double rank = std::ceil(quantile * static_cast<double>(values.size()));
  const std::size_t index =
      rank < 1.0 ? 0 : std::min(values.size(), static_cast<std::size_t>(rank)) - 1;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                   values.end());
  return values[index];
}

} // namespace kestrune::bench
