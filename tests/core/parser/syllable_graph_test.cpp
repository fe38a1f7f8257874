#include "kestrune/core/parser/syllable_graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune::core {
namespace {

using ::testing::UnorderedElementsAreArray;

// The edges as "from-to text", an unfinished piece in brackets, a piece of the first reading
// marked with "*".
std::vector<std::string> edges_of(const SyllableGraph& graph) {
  std::vector<std::string> edges;
  for (const SyllableEdge& edge : graph.edges) {
    const std::string text =
        edge.syllable.complete ? edge.syllable.text : "[" + edge.syllable.text + "]";
    edges.push_back(std::to_string(edge.from) + "-" + std::to_string(edge.to) + " " + text +
                    (edge.first_reading ? "*" : ""));
  }
  return edges;
}

struct GraphCase {
  std::string typed;
  std::vector<std::string> edges;
};

TEST(SyllableGraph, HoldsEveryReadingOfTheLetters) {
  const std::vector<GraphCase> cases = {
      // Both readings of keneng, and those ending in an unfinished g; the parser's first
      // (ken'eng) is marked. ne and e lead nowhere once no bare initial may follow them.
      {"keneng", {"0-2 ke", "0-3 ken*", "2-6 neng", "3-6 eng*", "2-5 nen", "3-5 en", "5-6 [g]"}},
      // xian, xi'an and the readings that end in an unfinished n.
      {"xian", {"0-2 xi", "0-3 xia", "0-4 xian*", "2-4 an", "3-4 [n]", "2-3 a"}},
      // The apostrophe leaves no one-syllable reading.
      {"xi'an", {"0-2 xi*", "2-4 an*", "2-3 a", "3-4 [n]"}},
      // Letters that read in full keep no bare initial inside: no ni'[h]'ao.
      {"nihao", {"0-2 ni*", "2-5 hao*", "2-4 ha", "4-5 o"}},
      // The unfinished end stays, whatever is before it.
      {"nihaozh", {"0-2 ni*", "2-5 hao*", "2-4 ha", "4-5 o", "5-7 [zh]*"}},
      // Letters that cannot be read in full are read as abbreviations.
      {"zhg", {"0-2 [zh]*", "2-3 [g]*", "0-1 [z]", "1-2 [h]"}},
  };
  for (const GraphCase& c : cases) {
    const auto graph = parse_syllable_graph(c.typed);
    ASSERT_TRUE(graph) << c.typed;
    EXPECT_THAT(edges_of(*graph), UnorderedElementsAreArray(c.edges)) << c.typed;
    EXPECT_EQ(graph->end, c.typed.size() - (c.typed.find('\'') == std::string::npos ? 0 : 1))
        << c.typed;
    EXPECT_EQ(graph->first, parse_pinyin(c.typed)->front()) << c.typed;
  }
}

TEST(SyllableGraph, FailsAsTheParserFails) {
  for (const std::string typed : {"", "ni hao", "Ni", "'''", "v"}) {
    const auto graph = parse_syllable_graph(typed);
    const auto parsed = parse_pinyin(typed);
    ASSERT_FALSE(graph) << typed;
    EXPECT_EQ(graph.error(), parsed.error()) << typed;
  }
}

TEST(SyllableGraph, OneSegmentationIsOnePath) {
  const Segmentation segmentation = {{"zhong", true}, {"guo", true}, {"r", false}};
  const SyllableGraph graph = segmentation_graph(segmentation);
  EXPECT_THAT(edges_of(graph), UnorderedElementsAreArray({"0-5 zhong*", "5-8 guo*", "8-9 [r]*"}));
  EXPECT_EQ(graph.end, 9u);
  EXPECT_EQ(graph.first, segmentation);
}

} // namespace
} // namespace kestrune::core
