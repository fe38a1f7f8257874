// Unvouched words: words of the main dictionary that only one source lists, at its least counts.
// The dictionary's build writes them with a frequency of at most kUnvouchedFrequency and every
// other word of two or more characters with a higher one. Most of them are everyday phrases
// (抢红包, 叫外卖), typed in full; but names, fragments and text glued across words are among
// them too, and an abbreviation or the first letters of a word reach those where no better word
// begins with the letters (哦开机可 for ok). So an unvouched word is offered for letters that are
// its whole reading, and never first for letters that only abbreviate it or begin it.
//
//   if (is_unvouched_word(source, match.frequency, match.text) && !whole_reading) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kestrune/base/text.h"

namespace kestrune::core {

inline constexpr std::uint32_t kUnvouchedFrequency = 3;

// Whether the entry of `text` with `frequency`, found in the dictionary at `source` of the
// engine's list, is unvouched: only the main dictionary (the first) is built so.
inline bool is_unvouched_word(std::size_t source, std::uint32_t frequency, std::string_view text) {
  if (source != 0 || frequency > kUnvouchedFrequency) {
    return false;
  }
  // Two or more characters: a character's frequency is a share of its count.
  return base::count_code_points(text) >= 2;
}

} // namespace kestrune::core
