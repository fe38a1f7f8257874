// Test helper: segmentations written as the tables of the parser's behaviour write them, pieces
// separated by ' and incomplete pieces in brackets, alternatives separated by "; ".
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "kestrune/core/parser/pinyin_parser.h"

namespace kestrune::core {

// Readable failure messages.
inline void PrintTo(const PinyinSyllable& syllable, std::ostream* out) {
  *out << (syllable.complete ? syllable.text : "[" + syllable.text + "]");
}

} // namespace kestrune::core

namespace kestrune::core::test {

inline std::string segmentation_text(const Segmentation& segmentation) {
  std::string text;
  for (const PinyinSyllable& syllable : segmentation) {
    if (!text.empty()) {
      text += '\'';
    }
    text += syllable.complete ? syllable.text : "[" + syllable.text + "]";
  }
  return text;
}

inline std::string segmentations_text(const std::vector<Segmentation>& segmentations) {
  std::string text;
  for (const Segmentation& segmentation : segmentations) {
    if (!text.empty()) {
      text += "; ";
    }
    text += segmentation_text(segmentation);
  }
  return text;
}

// The inverse, for building inputs: "xi'[a]" gives xi (complete) and a (incomplete).
inline Segmentation segmentation_from(const std::string& text) {
  Segmentation segmentation;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\'', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string piece = text.substr(start, end - start);
    const bool incomplete = piece.size() >= 2 && piece.front() == '[' && piece.back() == ']';
    if (incomplete) {
      piece = piece.substr(1, piece.size() - 2);
    }
    segmentation.push_back({piece, !incomplete});
    start = end + 1;
  }
  return segmentation;
}

} // namespace kestrune::core::test
