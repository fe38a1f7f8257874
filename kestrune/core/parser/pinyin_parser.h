// The full-pinyin parser: cuts typed letters into at most eight ranked segmentations. A piece of
// a segmentation is a complete syllable, a bare initial (the zh of zhang before the rest is
// typed) or, in the last apostrophe-separated part only, the unfinished end of the input.
//
//   auto parsed = parse_pinyin("xian");   // xian; xi'an; xia'[n]; xi'a'[n]
//
// The parser keeps no state; the syllable trie beneath it is process-wide and read-only.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::core {

// One piece of a segmentation. `complete` is true for a syllable of the table, false for a
// bare initial and for the unfinished end of the input.
struct PinyinSyllable {
  std::string text;
  bool complete = false;

  friend bool operator==(const PinyinSyllable&, const PinyinSyllable&) = default;
};

// Pieces whose texts, concatenated, give the input's letters without its apostrophes.
using Segmentation = std::vector<PinyinSyllable>;

enum class PinyinErrorKind : std::uint8_t {
  Empty = 0,          // nothing left after trimming
  BadChar = 1,        // a character other than a-z and '
  NoSegmentation = 2, // the letters cannot be cut into pieces
};

struct PinyinError {
  PinyinErrorKind kind = PinyinErrorKind::Empty;
  // BadChar only: the character and its position, in characters from 1 within the trimmed text.
  char32_t character = 0;
  std::uint64_t position = 0;

  friend bool operator==(const PinyinError&, const PinyinError&) = default;
};

// The display text. It names the position of a bad character but never the character itself,
// so that a logged error holds no typed text.
std::string to_string(const PinyinError& error);

// 1 to 8 segmentations of `text` (trimmed of white space), best first.
std::expected<std::vector<Segmentation>, PinyinError> parse_pinyin(std::string_view text);

// Sorts best first (fewer pieces; fewer incomplete pieces; at the first place where the piece
// lengths differ, the longer piece; earlier in the list), drops each segmentation equal to the
// one before it and keeps the first eight.
void rank_segmentations(std::vector<Segmentation>& segmentations);

// True when the whole of `text` divides into complete syllables; false for an empty text.
bool splits_into_syllables(std::string_view text);

} // namespace kestrune::core
