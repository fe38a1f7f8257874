/*
 * Checks how fuzzy pinyin rules turn one syllable into the list of spellings it may stand for. The
 * tests go from the full expansion to the swaps of a single initial or final, then to the
 * yes-or-no comparison of two syllables. The last one covers whole inputs, where each position
 * gets its variants with a cost. Order matters throughout, because the expected lists are compared
 * element by element.
 */
#include "kestrune/core/parser/fuzzy_pinyin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kestrune::core {
namespace {

using ::testing::ElementsAre;

// Switches on the rules given as member pointers and leaves the others at their defaults, under
// which no variants are produced.
FuzzyRules rules_with(std::initializer_list<bool FuzzyRules::*> switches) {
  FuzzyRules rules;
  for (const auto flag : switches) {
    rules.*flag = true;
  }
  return rules;
}

struct ExpandCase {
  std::vector<bool FuzzyRules::*> switches;
  std::string syllable;
  // False for a syllable still being typed, where variants need only be the beginning of a
  // syllable and rules for finals do not apply.
  bool complete;
  std::vector<std::string> expanded;
};

TEST(ExpandFuzzy, GivesTheSyllableAndItsVariantsInRuleOrder) {
  using R = FuzzyRules;
  // In the second case the initial rule first adds zang to zhang, then the final rule runs over
  // both and adds zhan and zan, which gives the order expected here.
  const std::vector<ExpandCase> cases = {
      {{}, "zhang", true, {"zhang"}},
      {{&R::z_zh, &R::an_ang}, "zhang", true, {"zhang", "zang", "zhan", "zan"}},
      // With n_l and l_r both on, n reaches l and l reaches r.
      {{&R::n_l, &R::l_r}, "nan", true, {"nan", "lan", "ran"}},
      {{&R::z_zh}, "zi", true, {"zi", "zhi"}},
      {{&R::z_zh, &R::c_ch, &R::s_sh}, "si", true, {"si", "shi"}},
      {{&R::an_ang}, "yuan", true, {"yuan"}}, // yuang is not a syllable
      {{&R::an_ang}, "an", true, {"an", "ang"}},
      {{&R::en_eng}, "eng", true, {"eng", "en"}},
      {{&R::in_ing}, "ying", true, {"ying", "yin"}},
      {{&R::f_h}, "hu", true, {"hu", "fu"}},
      {{&R::f_h}, "fo", true, {"fo"}}, // ho is not a syllable
      {{&R::n_l}, "nve", true, {"nve", "lve"}},
      {{&R::l_r}, "lve", true, {"lve"}}, // rve is not a syllable
      // zh is dropped because z is a proper prefix of it; then z moves first.
      {{&R::z_zh}, "zh", false, {"z"}},
      {{&R::z_zh}, "z", false, {"z"}},
      {{&R::s_sh}, "s", false, {"s"}},
      {{&R::n_l}, "n", false, {"n", "l"}},
      {{&R::f_h}, "h", false, {"h", "f"}},
      // Final rules never apply to incomplete syllables.
      {{&R::an_ang}, "xian", false, {"xian"}},
      {{&R::an_ang, &R::en_eng, &R::in_ing}, "ang", false, {"ang"}},
      // An unfinished syllable's variants may be prefixes of syllables only.
      {{&R::c_ch}, "cho", false, {"cho", "co"}},
      {{&R::l_r}, "lia", false, {"lia"}},
  };
  for (const ExpandCase& c : cases) {
    FuzzyRules rules;
    for (const auto flag : c.switches) {
      rules.*flag = true;
    }
    EXPECT_EQ(expand_fuzzy(rules, c.syllable, c.complete), c.expanded)
        << c.syllable << (c.complete ? "" : " (incomplete)");
  }
}

TEST(ExpandFuzzy, SwapsInitialsAndFinalsBothWays) {
  struct Swap {
    std::string text;
    std::string long_form;
    std::string short_form;
    // Empty when the text has neither form.
    std::optional<std::string> swapped;
  };
  // The long form has to be recognised before the short one, since zhang also begins with z;
  // taking the short form first would turn it into zhhang instead of zang.
  const std::vector<Swap> initials = {
      {"zhang", "zh", "z", "zang"},   {"zang", "zh", "z", "zhang"}, {"zi", "zh", "z", "zhi"},
      {"z", "zh", "z", "zh"},         {"na", "n", "l", "la"},       {"la", "n", "l", "na"},
      {"ba", "n", "l", std::nullopt},
  };
  for (const Swap& s : initials) {
    EXPECT_EQ(swap_fuzzy_initial(s.text, s.long_form, s.short_form), s.swapped) << s.text;
  }
  // Finals are matched at the end of the text, and the whole text may be the final: "an" becomes
  // "ang". A lone "n" is too short to match either form.
  const std::vector<Swap> finals = {
      {"yang", "ang", "an", "yan"},     {"xian", "ang", "an", "xiang"},
      {"an", "ang", "an", "ang"},       {"ang", "ang", "an", "an"},
      {"n", "ang", "an", std::nullopt}, {"ba", "ang", "an", std::nullopt},
  };
  for (const Swap& s : finals) {
    EXPECT_EQ(swap_fuzzy_final(s.text, s.long_form, s.short_form), s.swapped) << s.text;
  }
}

TEST(IsFuzzyVariant, HoldsBothWaysButNotForTheSyllableItself) {
  const FuzzyRules rules = rules_with({&FuzzyRules::z_zh});
  EXPECT_TRUE(is_fuzzy_variant(rules, "zhi", "zi"));
  EXPECT_TRUE(is_fuzzy_variant(rules, "zi", "zhi"));
  EXPECT_FALSE(is_fuzzy_variant(rules, "zhi", "zhi"));
  // The finals agree, but no enabled rule connects zh with c.
  EXPECT_FALSE(is_fuzzy_variant(rules, "zhi", "ci"));
  EXPECT_FALSE(is_fuzzy_variant(FuzzyRules{}, "zhi", "zi"));
}

TEST(FuzzyAlternatives, CostNothingForTheSyllableAndLnTwoForEachVariant) {
  const FuzzyRules rules = rules_with({&FuzzyRules::z_zh, &FuzzyRules::an_ang});
  // A complete syllable with four spellings, an unfinished one whose variant zh is dropped because
  // z already covers it, and one that no enabled rule touches.
  const std::vector<PinyinSyllable> syllables = {{"zhang", true}, {"z", false}, {"ba", true}};
  const std::vector<SyllableVariants> positions = fuzzy_alternatives(rules, syllables);
  // The cost is flat per variant: zan differs from zhang in both initial and final and still costs
  // ln 2, not twice that.
  const double ln2 = std::log(2.0);
  ASSERT_EQ(positions.size(), 3u);
  EXPECT_TRUE(positions[0].complete);
  EXPECT_THAT(positions[0].variants,
              ElementsAre(SyllableVariant{"zhang", 0.0}, SyllableVariant{"zang", ln2},
                          SyllableVariant{"zhan", ln2}, SyllableVariant{"zan", ln2}));
  EXPECT_FALSE(positions[1].complete);
  EXPECT_THAT(positions[1].variants, ElementsAre(SyllableVariant{"z", 0.0}));
  EXPECT_THAT(positions[2].variants, ElementsAre(SyllableVariant{"ba", 0.0}));

  // With every rule off, each position keeps just its own syllable at no cost, along with its
  // complete flag.
  const std::vector<SyllableVariants> plain = fuzzy_alternatives(FuzzyRules{}, syllables);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_THAT(plain[i].variants, ElementsAre(SyllableVariant{syllables[i].text, 0.0}));
    EXPECT_EQ(plain[i].complete, syllables[i].complete);
  }
}

} // namespace
} // namespace kestrune::core
