// SyllableGraph: every reading of typed letters at once. Its nodes are the places between
// letters (counted without apostrophes, 0 to the number of letters), its edges the pieces the
// parser may cut between two places: complete syllables, bare initials and, in the last
// apostrophe-separated part, the unfinished end. Each path from node 0 to the end is one
// segmentation; the parser's ranking keeps only eight of them, the graph keeps them all, so that
// sentence building can weigh ke'neng against ken'eng by what the words cost. Letters that read
// as complete syllables up to their last piece keep no bare initial before that piece: they were
// typed in full, and only letters that cannot be read so are read as abbreviations.
//
//   auto graph = parse_syllable_graph("keneng");   // edges ke, ken, ne, neng, eng, [n], [g]...
//   for (const SyllableEdge& edge : graph->edges) ... edge.from, edge.to, edge.syllable ...
//
// A segmentation that was chosen already (a typo correction, a double-pinyin decoding) makes a
// graph of one path with `segmentation_graph`.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "kestrune/core/parser/pinyin_parser.h"

namespace kestrune::core {

struct SyllableEdge {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  PinyinSyllable syllable;
  // The piece belongs to the parser's best segmentation (the reading the letters are shown as).
  bool first_reading = false;

  friend bool operator==(const SyllableEdge&, const SyllableEdge&) = default;
};

struct SyllableGraph {
  // The node after the last letter.
  std::uint32_t end = 0;
  // Ordered by `from`, then as the parser tries the pieces there (syllables shortest first,
  // initials, the unfinished end). Every edge lies on some path from node 0 to `end`.
  std::vector<SyllableEdge> edges;
  // The parser's best segmentation: the path of the edges marked `first_reading`.
  Segmentation first;

  friend bool operator==(const SyllableGraph&, const SyllableGraph&) = default;
};

// The readings of `text`, with the errors of `parse_pinyin` (the same letters parse or fail
// alike).
std::expected<SyllableGraph, PinyinError> parse_syllable_graph(std::string_view text);
// The same when the parser's best segmentation of `text` is known already.
SyllableGraph syllable_graph(std::string_view text, Segmentation first);

// The graph of one segmentation: its pieces one after another, all marked as the first reading.
SyllableGraph segmentation_graph(std::span<const PinyinSyllable> segmentation);

} // namespace kestrune::core
