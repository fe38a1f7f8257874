// Which nodes of a graph of forward edges (a syllable graph, or the lattice edges made from one)
// lie on paths from node 0 or to the end. Edges run from `from` to a later `to` and are ordered
// by `from`, so one pass forwards sees every node's arrivals before its departures, and one pass
// backwards every node's departures before its arrivals.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kestrune::core::internal {

// Per node 0 to `end`: 1 when edges that `usable` accepts lead there from node 0.
template <class Edge, class Usable>
std::vector<char> reached_from_start(std::span<const Edge> edges, std::uint32_t end,
                                     Usable usable) {
  std::vector<char> reached(end + 1, 0);
  reached[0] = 1;
  for (const Edge& edge : edges) {
    if (edge.to <= end && reached[edge.from] && usable(edge)) {
      reached[edge.to] = 1;
    }
  }
  return reached;
}

// Per node 0 to `end`: 1 when edges lead from there to `end`.
template <class Edge>
std::vector<char> leading_to_end(std::span<const Edge> edges, std::uint32_t end) {
  std::vector<char> finishes(end + 1, 0);
  finishes[end] = 1;
  for (auto edge = edges.rbegin(); edge != edges.rend(); ++edge) {
    if (edge->to <= end && finishes[edge->to]) {
      finishes[edge->from] = 1;
    }
  }
  return finishes;
}

} // namespace kestrune::core::internal
