/*
 * Turns typed letters into a graph whose paths are the possible readings. parse_syllable_graph
 * lets the parser validate the text and choose the best segmentation, then syllable_graph collects
 * the pieces at each letter, filters them and marks that segmentation's edges. The filters run in
 * a fixed order: bare initials go first, because their removal can strand other edges, and dead
 * ends after them. segmentation_graph skips all this and lays one given segmentation out as a
 * single path.
 */
#include "kestrune/core/parser/syllable_graph.h"

#include <algorithm>
#include <string>

#include "kestrune/base/text.h"
#include "kestrune/core/parser/internal/edge_paths.h"
#include "kestrune/core/parser/internal/pinyin_parser_internal.h"

namespace kestrune::core {

namespace {

// Whether the letters can be read as complete syllables up to their last piece (which may be
// unfinished): letters typed in full.
bool reads_in_full(const SyllableGraph& graph) {
  return internal::reached_from_start(std::span<const SyllableEdge>(graph.edges), graph.end,
                                      [&](const SyllableEdge& edge) {
                                        // Incomplete pieces are accepted just at the end, so
                                        // ken'[g] counts as read in full while zh'[g] does not.
                                        return edge.syllable.complete || edge.to == graph.end;
                                      })[graph.end] != 0;
}

// Keeps the edges that lie on a path from node 0 to `end`.
void drop_dead_ends(SyllableGraph& graph) {
  const std::span<const SyllableEdge> edges(graph.edges);
  const std::vector<char> reached =
      internal::reached_from_start(edges, graph.end, [](const SyllableEdge&) { return true; });
  const std::vector<char> finishes = internal::leading_to_end(edges, graph.end);
  // Both tables are computed before erasing because they read the edges through a span that the
  // erase would invalidate. Erasing keeps the remaining edges in their order.
  std::erase_if(graph.edges, [&](const SyllableEdge& edge) {
    return !reached[edge.from] || !finishes[edge.to];
  });
}

// Walks the segmentation by letter count, so xi'an looks for the edges 0 to 2 and 2 to 4. The
// complete flag must agree as well, so that an unfinished piece over the same letters is not
// marked as the syllable.
void mark_first_reading(SyllableGraph& graph) {
  std::uint32_t at = 0;
  for (const PinyinSyllable& piece : graph.first) {
    const auto to = static_cast<std::uint32_t>(at + piece.text.size());
    for (SyllableEdge& edge : graph.edges) {
      if (edge.from == at && edge.to == to && edge.syllable.complete == piece.complete) {
        edge.first_reading = true;
      }
    }
    at = to;
  }
}

} // namespace

std::expected<SyllableGraph, PinyinError> parse_syllable_graph(std::string_view text) {
  auto parsed = parse_pinyin(text);
  if (!parsed) {
    return std::unexpected(parsed.error());
  }
  // A successful parse holds at least one segmentation, best first, so front() exists.
  return syllable_graph(text, std::move(parsed->front()));
}

SyllableGraph syllable_graph(std::string_view text, Segmentation first) {
  const std::string_view trimmed = base::trim_white_space(text);
  const std::vector<std::string_view> parts = internal::apostrophe_parts(trimmed);

  SyllableGraph graph;
  graph.first = std::move(first);
  std::uint32_t offset = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const std::string_view part = parts[k];
    const bool last_part = k + 1 == parts.size();
    for (std::size_t j = 0; j < part.size(); ++j) {
      // Pieces are cut from one part alone, so none spans an apostrophe: xi'an gets no edge xian.
      const internal::Edges edges = internal::edges_from(part.substr(j), last_part);
      for (std::size_t e = 0; e < edges.count; ++e) {
        const internal::Piece piece = edges.items[e];
        graph.edges.push_back(SyllableEdge{
            .from = static_cast<std::uint32_t>(offset + j),
            .to = static_cast<std::uint32_t>(offset + j + piece.length),
            .syllable = {std::string(part.substr(j, piece.length)), piece.complete},
        });
      }
    }
    // Counts letters without the apostrophe, so in xi'an the second part starts at node 2 and its
    // piece an runs from 2 to 4.
    offset += static_cast<std::uint32_t>(part.size());
  }
  graph.end = offset;
  if (reads_in_full(graph)) {
    // A bare initial inside letters that read in full is an abbreviation nobody typed.
    std::erase_if(graph.edges, [&](const SyllableEdge& edge) {
      return !edge.syllable.complete && edge.to != graph.end;
    });
  }
  // Must follow the removal of bare initials: in keneng, nothing reaches node 1 once k is gone, so
  // e and en starting there have to go too.
  drop_dead_ends(graph);
  mark_first_reading(graph);
  return graph;
}

// Bare initials stay as given, and an empty segmentation yields no edges with `end` at 0.
SyllableGraph segmentation_graph(std::span<const PinyinSyllable> segmentation) {
  SyllableGraph graph;
  std::uint32_t at = 0;
  for (const PinyinSyllable& piece : segmentation) {
    const auto to = static_cast<std::uint32_t>(at + piece.text.size());
    graph.edges.push_back(
        SyllableEdge{.from = at, .to = to, .syllable = piece, .first_reading = true});
    graph.first.push_back(piece);
    at = to;
  }
  graph.end = at;
  return graph;
}

} // namespace kestrune::core
