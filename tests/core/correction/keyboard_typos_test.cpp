/*
 * Pins which syllables lie one keyboard slip away from a typed one. The same cases go through both
 * keyboard_typos and lookup_syllable_typos, so the two must agree in content and in order. The
 * remaining tests cover the rules beneath: how push_keyboard_typo settles repeats, and which keys
 * count as neighbours.
 */
#include "kestrune/core/correction/keyboard_typos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune::core {
namespace {

// Variants written as "text kind", kind T, A, D or I.
std::vector<std::string> described(std::span<const KeyboardTypo> typos) {
  std::vector<std::string> texts;
  for (const KeyboardTypo& typo : typos) {
    // Indexed by the enum's value, so the letters must follow the order of KeyboardTypoKind; a new
    // kind needs a letter here.
    static constexpr char kKinds[] = {'T', 'A', 'D', 'I'};
    texts.push_back(std::string(typo.text()) + " " + kKinds[static_cast<int>(typo.kind)]);
  }
  return texts;
}

struct TypoCase {
  std::string syllable;
  std::vector<std::string> typos;
};

// Swapped letters come first, then neighbouring keys, dropped letters and added ones, within a
// kind by position and then by letter: ni gives nai and nei (position 1) before nie, nin and niu
// (position 2). The one-letter a gives nothing, though ai is one insertion away.
TEST(KeyboardTypos, ListsTheSyllablesOneSlipAwayInTheOrderFound) {
  const std::vector<TypoCase> cases = {
      {"ni", {"bi A", "ji A", "mi A", "nu A", "nai I", "nei I", "nie I", "nin I", "niu I"}},
      {"hao",
       {"bao A", "gao A", "nao A", "yao A", "hai A", "ao D", "ha D", "chao I", "shao I", "zhao I"}},
      {"shi", {"zhi A", "sui A", "shu A", "si D", "shai I", "shei I", "shui I"}},
      {"an",
       {"na T",  "a D",   "ban I", "can I", "dan I", "fan I", "gan I", "han I", "kan I", "lan I",
        "man I", "nan I", "pan I", "ran I", "san I", "tan I", "wan I", "yan I", "zan I", "ang I"}},
      {"men", {"ken A", "nen A", "en D", "me D", "meng I"}},
      {"zhuang", {"shuang A", "huang D", "zhang D", "zhuan D"}},
      {"lv", {"lve I"}},
      {"a", {}},
  };
  for (const TypoCase& c : cases) {
    EXPECT_EQ(described(keyboard_typos(c.syllable)), c.typos) << c.syllable;
    EXPECT_EQ(described(lookup_syllable_typos(c.syllable)), c.typos) << c.syllable;
  }
}

TEST(KeyboardTypos, TableCoversEverySyllable) {
  std::size_t total = 0;
  for (const std::string_view syllable : syllable_table()) {
    const auto typos = lookup_syllable_typos(syllable);
    total += typos.size();
    for (const KeyboardTypo& typo : typos) {
      EXPECT_NE(typo.text(), syllable);
    }
  }
  // A change to the syllables or to the key neighbours can move this sum even where no case above
  // looks.
  EXPECT_EQ(total, 2278u);
  for (const char* bare : {"a", "e", "o"}) {
    EXPECT_TRUE(lookup_syllable_typos(bare).empty()) << bare;
  }
  EXPECT_TRUE(lookup_syllable_typos("zh").empty());
  EXPECT_TRUE(lookup_syllable_typos("").empty());
}

// nin keeps its first place while its Insertion gives way to Transposition; mi stays AdjacentKey.
TEST(KeyboardTypos, PushKeepsTheFirstPlaceAndTheCheaperKind) {
  std::vector<KeyboardTypo> typos;
  push_keyboard_typo("ni", typos, "nin", KeyboardTypoKind::Insertion);
  push_keyboard_typo("ni", typos, "ni", KeyboardTypoKind::AdjacentKey); // itself
  push_keyboard_typo("ni", typos, "nq", KeyboardTypoKind::AdjacentKey); // no syllable
  push_keyboard_typo("ni", typos, "mi", KeyboardTypoKind::AdjacentKey);
  push_keyboard_typo("ni", typos, "nin", KeyboardTypoKind::Transposition); // cheaper
  push_keyboard_typo("ni", typos, "mi", KeyboardTypoKind::Deletion);       // dearer
  EXPECT_EQ(described(typos), (std::vector<std::string>{"nin T", "mi A"}));
}

TEST(KeyboardGrid, PlacesLettersAndKnowsTheirNeighbours) {
  EXPECT_EQ(key_position('q'), (KeyPosition{0, 0}));
  EXPECT_EQ(key_position('g'), (KeyPosition{1, 4}));
  EXPECT_EQ(key_position('m'), (KeyPosition{2, 6}));
  EXPECT_FALSE(key_position(';').has_value());
  EXPECT_FALSE(key_position('G').has_value());

  const auto neighbours = [](char key) {
    std::string found;
    for (char c = 'a'; c <= 'z'; ++c) {
      if (c != key && are_adjacent_keys(key, c)) {
        found += c;
      }
    }
    return found;
  };
  // The rows are staggered: a key in column c touches c and c + 1 in the row above, c - 1 and c in
  // the row below. g in column 4 meets t and y above, v and b below, besides f and h.
  EXPECT_EQ(neighbours('g'), "bfhtvy");
  EXPECT_EQ(neighbours('a'), "qswz");
  EXPECT_EQ(neighbours('p'), "lo");
  EXPECT_EQ(neighbours('m'), "jkn");
}

} // namespace
} // namespace kestrune::core
