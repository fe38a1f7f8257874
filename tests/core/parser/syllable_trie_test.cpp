/*
 * Checks the fixed syllable table and what is built on it: the Syllable lookups, the initials, and
 * the trie that finds the syllables at the start of a text. The table order is shared ground,
 * since a Syllable's index is its place in the table and comparison follows it. Table and trie are
 * tied by their counts, 413 entries and 413 marked nodes. The last tests cover match_prefixes and
 * the two yes-or-no questions, whether a text is one syllable and whether it splits into
 * syllables.
 */
#include "kestrune/core/parser/syllable_trie.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kestrune/core/parser/initial.h"
#include "kestrune/core/parser/pinyin_parser.h"
#include "kestrune/core/parser/syllable.h"

namespace kestrune::core {
namespace {

using ::testing::ElementsAreArray;

TEST(SyllableTable, HoldsTheSyllablesOnceEachInTableOrder) {
  const auto table = syllable_table();
  ASSERT_EQ(table.size(), 413u);
  EXPECT_EQ(table.front(), "a");
  EXPECT_EQ(table[12], "yi");
  EXPECT_EQ(table.back(), "sun");
  const std::set<std::string_view> distinct(table.begin(), table.end());
  EXPECT_EQ(distinct.size(), 413u);
  for (const char* both_spellings : {"nve", "nue", "lve", "lue"}) {
    EXPECT_TRUE(distinct.contains(both_spellings)) << both_spellings;
  }
  // That no syllable starts with i, u or v is why the parser finds no reading for a lone v.
  for (const std::string_view syllable : table) {
    EXPECT_TRUE(syllable.size() >= 1 && syllable.size() <= 6) << syllable;
    EXPECT_NE(syllable.front(), 'i');
    EXPECT_NE(syllable.front(), 'u');
    EXPECT_NE(syllable.front(), 'v');
  }
}

TEST(Syllable, RoundTripsThroughItsTextAndComparesInTableOrder) {
  const auto table = syllable_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto syllable = Syllable::from_text(table[i]);
    ASSERT_TRUE(syllable.has_value()) << table[i];
    EXPECT_EQ(syllable->index(), i);
    EXPECT_EQ(syllable->text(), table[i]);
    EXPECT_EQ(Syllable::from_index(i), syllable);
  }
  EXPECT_LT(*Syllable::from_text("a"), *Syllable::from_text("sun"));
  // Table order is not alphabetical: zhuang comes before cha.
  EXPECT_LT(*Syllable::from_text("zhuang"), *Syllable::from_text("cha"));
  for (const char* not_a_syllable : {"", "zh", "xianq", "Xian", "v", "ng"}) {
    EXPECT_FALSE(Syllable::from_text(not_a_syllable).has_value()) << not_a_syllable;
  }
  // One past the last index, 412.
  EXPECT_FALSE(Syllable::from_index(413).has_value());
}

TEST(Initials, AreTwentyThreeInTableOrderAndNoneIsASyllable) {
  std::vector<std::string_view> texts;
  for (const Initial initial : kInitials) {
    texts.push_back(initial_text(initial));
    // As no initial is a syllable, an incomplete piece that is a bare initial never has the same
    // text as a complete one.
    EXPECT_FALSE(is_whole_syllable(initial_text(initial))) << initial_text(initial);
  }
  EXPECT_THAT(texts,
              ElementsAreArray({"b", "p", "m",  "f",  "d",  "t", "n", "l", "g", "k", "h", "j",
                                "q", "x", "zh", "ch", "sh", "r", "z", "c", "s", "y", "w"}));
}

TEST(SyllableTrie, HasFourHundredNinetyFiveNodesAndMarksEverySyllable) {
  const SyllableTrie trie = build_syllable_trie();
  EXPECT_EQ(trie.nodes.size(), 495u);
  std::size_t ends_here = 0;
  for (const SyllableTrie::Node& node : trie.nodes) {
    // The mark is summed as a number, so each syllable must add exactly 1 at a node of its own.
    ends_here += node[SyllableTrie::kEndsHere];
    for (std::size_t letter = 0; letter < 26; ++letter) {
      // 0 is "no child": the root is never one.
      EXPECT_LT(node[letter], trie.nodes.size());
    }
  }
  EXPECT_EQ(ends_here, 413u);
  EXPECT_EQ(trie.nodes[0][SyllableTrie::kEndsHere], 0);
}

// lengths are in ascending order. continues tells whether the walk used up the text and could go
// on to a longer syllable; for the empty text it is false.
struct TriePrefixCase {
  std::string text;
  std::vector<int> lengths;
  bool continues;
};

TEST(SyllableTrie, MatchPrefixesGivesTheSyllablesStartingTheText) {
  const std::vector<TriePrefixCase> cases = {
      {"xian", {2, 3, 4}, true}, // xiang exists
      {"zhuang", {3, 4, 5, 6}, false},
      {"xiangq", {2, 3, 4, 5}, false},
      {"", {}, false},
      {"zh", {}, true},   // a proper prefix, no syllable yet
      {"a1", {1}, false}, // the walk stops at the digit
      {"v", {}, false},
      {"Xian", {}, false},
  };
  for (const TriePrefixCase& c : cases) {
    const PrefixMatch match = syllable_trie().match_prefixes(c.text);
    const std::vector<int> lengths(match.found().begin(), match.found().end());
    EXPECT_EQ(lengths, c.lengths) << c.text;
    EXPECT_EQ(match.continues, c.continues) << c.text;
    // With no match longest() is 0, otherwise the last and greatest of the lengths.
    EXPECT_EQ(match.longest(), c.lengths.empty() ? 0 : c.lengths.back()) << c.text;
  }
}

TEST(SyllableTrie, WholeSyllablesAndSplits) {
  EXPECT_TRUE(is_whole_syllable("xian"));
  EXPECT_TRUE(is_whole_syllable("e"));
  EXPECT_FALSE(is_whole_syllable("xia n"));
  EXPECT_FALSE(is_whole_syllable("xianq"));
  EXPECT_FALSE(is_whole_syllable(""));

  EXPECT_TRUE(splits_into_syllables("xian"));
  EXPECT_TRUE(splits_into_syllables("zhongguoren"));
  EXPECT_TRUE(splits_into_syllables("fangan"));
  EXPECT_FALSE(splits_into_syllables("xianq"));
  // Only complete syllables count here: zhong leaves a g over, which parse_pinyin would accept as
  // a bare initial.
  EXPECT_FALSE(splits_into_syllables("zhongg"));
  EXPECT_FALSE(splits_into_syllables(""));
  EXPECT_FALSE(splits_into_syllables("xi'an"));
}

} // namespace
} // namespace kestrune::core
