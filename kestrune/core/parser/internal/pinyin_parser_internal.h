// The parser's dynamic programme, opened up for its tests: the readings of one
// apostrophe-separated part, and a parse that counts the readings it forms so that a test can
// check the work stays linear in the number of parts.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "kestrune/core/parser/pinyin_parser.h"

namespace kestrune::core::internal {

// One piece of a reading, by its length in bytes (1 to 6).
struct Piece {
  std::uint8_t length = 0;
  bool complete = false;

  friend bool operator==(Piece, Piece) = default;
};

// The pieces that may start at some position of a part, in the order they extend the readings
// there: at most six syllables, two initials (zh and z) and the unfinished end.
struct Edges {
  std::array<Piece, 9> items{};
  std::size_t count = 0;

  void push(Piece piece) { items[count++] = piece; }
  bool has(std::uint8_t length, bool complete) const {
    return std::any_of(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count),
                       [&](Piece p) { return p.length == length && p.complete == complete; });
  }
};

// The pieces that may start at the beginning of `rest`, a run of letters a-z: its syllables,
// shortest first, then the initials it begins with that are not also a syllable of the same
// length, then (in the last part of an input only) the unfinished end covering all of `rest`.
Edges edges_from(std::string_view rest, bool last_part);

// The runs of letters between the apostrophes of `text`, empty runs left out.
std::vector<std::string_view> apostrophe_parts(std::string_view text);

// One reading of the letters of a part, or of its first bytes.
struct Reading {
  std::vector<Piece> pieces;
  std::uint32_t incomplete = 0;
};

// The ranked readings (at most eight) of `part`, a run of letters a-z. Only the last part of an
// input may end in an unfinished piece. Empty when the part cannot be read.
std::vector<Reading> parse_part(std::string_view part, bool last_part,
                                std::uint64_t& readings_formed);

// parse_pinyin, adding to `readings_formed` every partial reading it forms.
std::expected<std::vector<Segmentation>, PinyinError>
parse_pinyin_counted(std::string_view text, std::uint64_t& readings_formed);

} // namespace kestrune::core::internal
