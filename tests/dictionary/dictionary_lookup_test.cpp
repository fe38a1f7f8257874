/*
 * Checks that dictionary lookups give the same matches however the data is held and however the
 * search runs. A small word list is used as it is and padded with filler keys, because ranges
 * above a size limit are searched in another way than small ones, and both are tried as parsed
 * text and as a mapped container. Results are rendered to text, the fillers are dropped, and the
 * rest is compared with a table of cases that two of the tests share. Further tests cover limited
 * lookups, the exact lookup that also reports longer keys, the shorter lookup forms and the prefix
 * ranges beneath them.
 */
#include "kestrune/dictionary/dictionary.h"

#include "tests/dictionary/dictionary_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace kestrune::dictionary {

// GoogleTest finds this through argument-dependent lookup, so it stands outside the unnamed
// namespace below, where that lookup would miss it.
void PrintTo(const IndexRange& range, std::ostream* out) {
  *out << "[" << range.begin << ", " << range.end << ")";
}

namespace {

using test::must_map;
using test::must_parse;
using test::render;
using Positions = std::vector<std::vector<SyllableAlternative>>;
using Rendered = std::vector<std::string>;

// Matches the whole syllable only: complete("xi") takes the keys xi and "xi an", but not xia or
// xian.
constexpr SyllableAlternative complete(std::string_view text) {
  return {text, true};
}
// Matches syllables that begin with the text: unfinished("x") takes xi, xia and xian. It does not
// reach past a space, so "xi an" is a longer key for it and not an exact one.
constexpr SyllableAlternative unfinished(std::string_view text) {
  return {text, false};
}

// Fourteen words under twelve keys, as xi and "ni hao" hold two words each. xi, "xi an", xia and
// xian share letters across syllable borders, so a search that ignored the space would show up.
// The PrefixRange test relies on the exact set of keys, so a new word here changes its indexes.
const std::string kWords = "西\txi\t10\n"
                           "戏\txi\t8\n"
                           "西安\txi an\t7\n"
                           "先\txian\t9\n"
                           "下\txia\t6\n"
                           "厦门\txia men\t5\n"
                           "西安市\txi an shi\t4\n"
                           "你\tni\t10\n"
                           "你好\tni hao\t9\n"
                           "你号\tni hao\t3\n"
                           "你好吗\tni hao ma\t8\n"
                           "你还\tni hai\t2\n"
                           "字\tzi\t5\n"
                           "之\tzhi\t6\n";

// `count` one-syllable keys "<prefix>zzNN" (or "<prefix>zzNN" after a space-ended prefix), so
// that the ranges of the prefix grow past the linear-scan limit.
std::string fillers(std::string_view prefix, int count) {
  // fillers("xi", 2) gives the keys xizz00 and xizz01, which are one syllable, while the prefix
  // "xi a" gives "xi azz00", which is two. No count is written, so the words get the default,
  // which is below the counts in kWords.
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "填\t" + std::string(prefix) + "zz" + (i < 10 ? "0" : "") + std::to_string(i) + "\n";
  }
  return text;
}

// Matches without the filler keys.
Rendered without_fillers(const std::vector<DictionaryMatch>& matches) {
  // No key of kWords contains "zz", so this removes just the padding.
  Rendered out;
  for (const DictionaryMatch& match : matches) {
    if (match.key.find("zz") == std::string_view::npos) {
      out.push_back(render(match));
    }
  }
  return out;
}

// One lookup with its matches as text. In that text "key=word/count" is an exact match and
// "key+word/count" one whose key has more syllables than were asked for.
struct LookupCase {
  const char* what;
  Positions positions;
  // When true, keys with further syllables are left out, so no "+" entry is expected.
  bool exact_only;
  Rendered expected;
  // A later position's alternatives are tried per record in the linear scan but one after
  // the other once a range is large: the same matches, in another order.
  bool any_order = false;
};

// Expected matches stand in key order, with the more frequent word first under one key. The order
// is by bytes, where a space comes before letters: "xi an shi" precedes xia. Cases must not
// contain filler keys, because those are removed before the comparison.
const std::vector<LookupCase>& lookup_cases() {
  static const std::vector<LookupCase> cases = {
      {"complete last syllable, exact only", {{complete("xi")}}, true, {"xi=西/10", "xi=戏/8"}},
      {"complete last syllable with longer keys",
       {{complete("xi")}},
       false,
       {"xi=西/10", "xi=戏/8", "xi an+西安/7", "xi an shi+西安市/4"}},
      {"unfinished last syllable with longer keys",
       {{unfinished("x")}},
       false,
       {"xi=西/10", "xi=戏/8", "xi an+西安/7", "xi an shi+西安市/4", "xia=下/6", "xia men+厦门/5",
        "xian=先/9"}},
      {"unfinished last syllable, exact only",
       {{unfinished("x")}},
       true,
       {"xi=西/10", "xi=戏/8", "xia=下/6", "xian=先/9"}},
      {"complete then unfinished",
       {{complete("ni")}, {unfinished("h")}},
       false,
       {"ni hai=你还/2", "ni hao=你好/9", "ni hao=你号/3", "ni hao ma+你好吗/8"}},
      {"complete then unfinished, exact only",
       {{complete("ni")}, {unfinished("h")}},
       true,
       {"ni hai=你还/2", "ni hao=你好/9", "ni hao=你号/3"}},
      {"two unfinished positions",
       {{unfinished("x")}, {unfinished("a")}},
       false,
       {"xi an=西安/7", "xi an shi+西安市/4"}},
      {"two unfinished positions, exact only",
       {{unfinished("x")}, {unfinished("a")}},
       true,
       {"xi an=西安/7"}},
      {"three positions",
       {{complete("xi")}, {complete("an")}, {unfinished("s")}},
       false,
       {"xi an shi=西安市/4"}},
      {"alternatives are tried in their order",
       {{complete("zi"), complete("zhi")}},
       true,
       {"zi=字/5", "zhi=之/6"}},
      {"a later position with several alternatives",
       {{complete("ni")}, {complete("hao"), complete("hai")}},
       true,
       {"ni hao=你好/9", "ni hao=你号/3", "ni hai=你还/2"},
       true},
      {"a key with fewer syllables never matches",
       {{complete("ni")}, {complete("hao")}, {complete("ma")}, {unfinished("")}},
       false,
       {}},
      {"nothing under the prefix", {{complete("qu")}}, false, {}},
      {"no positions", {}, false, {}},
      {"a position without alternatives", {{complete("ni")}, {}}, false, {}},
  };
  return cases;
}

// The directory is declared first so that it is destroyed last, after the dictionaries mapped from
// files in it.
TEST(LookupAlternatives, MatchesKeysOnBothSidesOfTheScanLimitInBothForms) {
  kestrune::testing::TempDir dir;
  // Each group widens a prefix that some case searches, so both first and later positions meet a
  // large range. The keys of kWords are all still there, and the expected matches stay the same.
  const std::string padded = kWords + fillers("xi", 60) + fillers("ni", 60) + fillers("ni h", 60) +
                             fillers("zi", 60) + fillers("zhi", 60) + fillers("xi a", 60);
  const Dictionary small = must_parse(kWords);
  const Dictionary large = must_parse(padded);
  const Dictionary small_mapped = must_map(dir, small, "small.zk");
  const Dictionary large_mapped = must_map(dir, large, "large.zk");
  // Proves that the padding works: the 60 fillers plus "ni hai", "ni hao" and "ni hao ma" make 63
  // keys under "ni h". If the limit were raised above that, the large forms would no longer test
  // the other search, and this line would fail.
  ASSERT_GT(large.prefix_range("ni h", {0, large.index().size()}).size(), kLinearScanLimit);
  const std::vector<std::pair<const char*, const Dictionary*>> forms = {
      {"small text", &small},
      {"small container", &small_mapped},
      {"large text", &large},
      {"large container", &large_mapped},
  };
  for (const auto& [form, dictionary] : forms) {
    for (const LookupCase& c : lookup_cases()) {
      SCOPED_TRACE(std::string(form) + ": " + c.what);
      Rendered got = without_fillers(dictionary->lookup_alternatives(c.positions, c.exact_only));
      Rendered expected = c.expected;
      // Sorting both sides drops the order from the comparison but still notices a missing or
      // doubled match.
      if (c.any_order) {
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
      }
      EXPECT_EQ(got, expected);
    }
  }
}

// Under a prefix with many longer keys, a lookup that keeps only a few of them still gives every
// key of one syllable there, and of the longer keys those with the most frequent words; a
// container written without the frequency order gives them all.
TEST(LookupAlternatives, KeepsTheMostFrequentLongerKeysOfALargeRange) {
  // The "xi" fillers are one-syllable keys and the "xi a" fillers two-syllable ones, so the range
  // holds many exact keys as well as many longer ones that compete for the few places.
  kestrune::testing::TempDir dir;
  const Dictionary parsed = must_parse(kWords + fillers("xi", 60) + fillers("xi a", 60));
  const Dictionary mapped = must_map(dir, parsed, "ordered.zk");
  // Takes the parsed dictionary apart, empties its frequency order and writes the rest, which
  // gives a container that has the same words but no order to choose by.
  test::DictionaryParts old_parts = test::DictionaryParts::of(parsed);
  old_parts.order.clear();
  auto old = map_dictionary(old_parts.write(dir, "old.zk"));
  ASSERT_TRUE(old.has_value());
  // Makes sure that the container really came back without the order; otherwise the checks on it
  // below would prove nothing.
  ASSERT_FALSE(old->order().size());

  struct Case {
    const char* what;
    Positions positions;
    Rendered kept;
  };
  // Two longer keys are kept. For "x" the best are "xi an" with 7 and "xia men" with 5, so "xi an
  // shi" with 4 drops out. For xi, "xia men" does not match, so "xi an" and "xi an shi" are the
  // best two and only fillers are lost.
  const std::vector<Case> cases = {
      {"an unfinished syllable",
       {{unfinished("x")}},
       {"xi=西/10", "xi=戏/8", "xi an+西安/7", "xia=下/6", "xia men+厦门/5", "xian=先/9"}},
      {"a complete syllable",
       {{complete("xi")}},
       {"xi=西/10", "xi=戏/8", "xi an+西安/7", "xi an shi+西安市/4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The full result without a limit, used as the measure for both the exact keys and the lookups
    // that must not be cut.
    const Rendered all = without_fillers(parsed.lookup_alternatives(c.positions, false));
    for (const Dictionary* form : {&parsed, &mapped}) {
      std::vector<DictionaryMatch> matches;
      // Starts as false, so the lookup itself has to report that it left keys out.
      bool cut = false;
      form->lookup_alternatives(c.positions, false, matches, 2, &cut);
      Rendered got = without_fillers(matches);
      Rendered kept = c.kept;
      std::sort(got.begin(), got.end());
      std::sort(kept.begin(), kept.end());
      EXPECT_EQ(got, kept);
      EXPECT_TRUE(cut);
      // Every exact key is still there: the fillers of one syllable included.
      EXPECT_EQ(std::count_if(matches.begin(), matches.end(),
                              [](const DictionaryMatch& m) { return m.exact; }),
                std::count_if(all.begin(), all.end(), [](const std::string& m) {
                  // An "=" marks an exact match in the rendered text. For the unfinished x that is
                  // 4 words plus the 60 fillers such as xizz00, which also begin with x, 64 in
                  // total. The complete xi does not match xizz00, so only its 2 words count.
                  return m.find('=') != m.npos;
                }) + (c.positions[0][0].complete ? 0 : 60));
    }
    std::vector<DictionaryMatch> matches;
    bool cut = false;
    // The same limit of 2 has no effect here, because there is no frequency order to pick by: the
    // full result comes back and cut stays false.
    old->lookup_alternatives(c.positions, false, matches, 2, &cut);
    EXPECT_EQ(without_fillers(matches), all);
    EXPECT_FALSE(cut);
    // Keeping more than half the range keeps it whole.
    matches.clear();
    // The prefix x covers 126 keys, 120 fillers and 6 from kWords, so a limit of 1000 is far above
    // half of them.
    parsed.lookup_alternatives(c.positions, false, matches, 1000, &cut);
    EXPECT_EQ(without_fillers(matches), all);
    EXPECT_FALSE(cut);
  }
}

// Whether a longer key follows is what the longer matches of the full lookup say, on both sides
// of the scan limit and in both forms, and the exact look-up that finds it out on the way gives
// the exact matches.
TEST(LookupExact, SaysWhetherALongerKeyFollowsAsTheLongerMatchesOfTheLookupDo) {
  kestrune::testing::TempDir dir;
  const Dictionary small = must_parse(kWords);
  const Dictionary large = must_parse(kWords + fillers("zhi", 60) + fillers("xi ", 60));
  const Dictionary large_mapped = must_map(dir, large, "large.zk");
  std::vector<Positions> cases;
  // Only the positions are reused. The expected text is not needed, because the full lookup
  // supplies the answer to compare with.
  for (const LookupCase& c : lookup_cases()) {
    cases.push_back(c.positions);
  }
  cases.push_back({{complete("xian")}});                   // only itself
  cases.push_back({{complete("xia")}});                    // xia men
  cases.push_back({{unfinished("xia")}});                  // xia men, not xian alone
  cases.push_back({{complete("ni")}, {complete("hai")}});  // nothing after ni hai
  cases.push_back({{complete("ni")}, {unfinished("ha")}}); // ni hao ma
  cases.push_back({{complete("zhi")}});                    // only in the large dictionary
  for (const Dictionary* dictionary : {&small, &large, &large_mapped}) {
    for (const Positions& positions : cases) {
      const auto matches = dictionary->lookup_alternatives(positions, /*exact_only=*/false);
      // Fillers are not removed in this test, so a filler can be the longer key; in the large
      // dictionaries "xi zz00" is one for xi.
      const bool longer = std::any_of(matches.begin(), matches.end(),
                                      [](const DictionaryMatch& m) { return !m.exact; });
      // These spans borrow from positions, which outlives them. A position without alternatives
      // becomes an empty span.
      std::vector<std::span<const SyllableAlternative>> views(positions.begin(), positions.end());
      // Starts as the opposite of the right answer, so a lookup that forgets to set it fails on
      // either outcome.
      bool found_longer = !longer;
      EXPECT_EQ(render(dictionary->lookup_exact(views, found_longer)),
                render(dictionary->lookup_alternatives(positions, /*exact_only=*/true)));
      EXPECT_EQ(found_longer, longer) << ::testing::PrintToString(render(matches));
    }
  }
  // Set to true for the same reason: even with no positions at all, the lookup has to write false.
  bool longer = true;
  EXPECT_TRUE(small.lookup_exact({}, longer).empty());
  EXPECT_FALSE(longer);
}

// Tries two neighbouring sizes, so that a mistake of one in the choice between the two searches
// would show as a difference in the matches.
TEST(LookupAlternatives, FortyEightAndFortyNineKeysUnderAPrefixGiveTheSameMatches) {
  const std::string keys = "西\txi\n西安\txi an\n先\txian\n";
  // The three real keys all begin with "xi", so 45 and 46 fillers bring the range to 48 and 49.
  for (const int padding : {45, 46}) { // 48 and 49 keys begin with "x" and with "xi"
    const Dictionary dictionary = must_parse(keys + fillers("xi", padding));
    ASSERT_EQ(dictionary.prefix_range("xi", {0, dictionary.index().size()}).size(),
              static_cast<std::size_t>(padding + 3));
    SCOPED_TRACE(padding + 3);
    // The words carry no count in this text and are rendered with 1.
    EXPECT_EQ(without_fillers(dictionary.lookup_alternatives(Positions{{complete("xi")}}, true)),
              (Rendered{"xi=西/1"}));
    EXPECT_EQ(without_fillers(dictionary.lookup_alternatives(Positions{{complete("xi")}}, false)),
              (Rendered{"xi=西/1", "xi an+西安/1"}));
    EXPECT_EQ(without_fillers(dictionary.lookup_alternatives(Positions{{unfinished("x")}}, false)),
              (Rendered{"xi=西/1", "xi an+西安/1", "xian=先/1"}));
    EXPECT_EQ(without_fillers(dictionary.lookup_alternatives(Positions{{unfinished("x")}}, true)),
              (Rendered{"xi=西/1", "xian=先/1"}));
    // Counts with the fillers included: xi, xian and the padding are one syllable, while "xi an"
    // is longer and left out. That gives 47 and 48 matches.
    EXPECT_EQ(dictionary.lookup_alternatives(Positions{{unfinished("x")}}, true).size(),
              static_cast<std::size_t>(padding + 2));
  }
}

// Callers may pass nested vectors or spans over lists they own; both must lead to the same search.
TEST(LookupAlternatives, OwnedAndBorrowedPositionListsAgree) {
  const Dictionary dictionary = must_parse(kWords + fillers("ni h", 60));
  const std::vector<SyllableAlternative> first = {complete("ni")};
  // Two alternatives for the second position, not two positions. No key begins with "ni ma", so
  // the matches come from the h.
  const std::vector<SyllableAlternative> second = {unfinished("h"), complete("ma")};
  // The spans point into first and second, which must stay unchanged while they are in use.
  const std::vector<std::span<const SyllableAlternative>> borrowed = {first, second};
  const Positions owned = {first, second};
  EXPECT_EQ(render(dictionary.lookup_alternatives(borrowed, false)),
            render(dictionary.lookup_alternatives(owned, false)));
  // Without this, two empty results would also count as equal.
  EXPECT_FALSE(dictionary.lookup_alternatives(owned, false).empty());
}

// Matches hold views and not copies, so they must not be used after the dictionary is gone.
TEST(LookupAlternatives, MatchesBorrowTheDictionaryTexts) {
  const Dictionary dictionary = must_parse(kWords);
  const auto matches = dictionary.lookup_alternatives(Positions{{complete("zi")}}, true);
  ASSERT_EQ(matches.size(), 1u);
  const std::string_view words = dictionary.text().as_str();
  const std::string_view keys = dictionary.keys().as_str();
  // The view's start has to lie inside the dictionary's own buffer, which a copied string would
  // not; the end of the buffer is excluded.
  EXPECT_TRUE(matches[0].text.data() >= words.data() &&
              matches[0].text.data() < words.data() + words.size());
  EXPECT_TRUE(matches[0].key.data() >= keys.data() &&
              matches[0].key.data() < keys.data() + keys.size());
}

TEST(LookupSyllables, CompleteSyllablesWithTheLastOnePossiblyPartial) {
  const Dictionary dictionary = must_parse(kWords);
  // Given once as strings and below as string views, as both kinds of list are accepted.
  const std::vector<std::string> whole = {"ni", "hao"};
  EXPECT_EQ(render(dictionary.lookup_syllables(whole, false)),
            (Rendered{"ni hao=你好/9", "ni hao=你号/3", "ni hao ma+你好吗/8"}));
  // No key has the syllable ha. With the flag set it is taken as the start of one and finds hai
  // and hao; without it the lookup is empty.
  const std::vector<std::string_view> partial = {"ni", "ha"};
  EXPECT_EQ(render(dictionary.lookup_syllables(partial, true)),
            (Rendered{"ni hai=你还/2", "ni hao=你好/9", "ni hao=你号/3", "ni hao ma+你好吗/8"}));
  EXPECT_TRUE(dictionary.lookup_syllables(partial, false).empty());
  EXPECT_TRUE(dictionary.lookup_syllables(std::vector<std::string>{}, false).empty());
}

TEST(LookupFlagged, OnePositionPerAlternativeExactOnly) {
  const Dictionary dictionary = must_parse(kWords);
  const std::vector<SyllableAlternative> one = {complete("xi")};
  EXPECT_EQ(render(dictionary.lookup_flagged(one)), (Rendered{"xi=西/10", "xi=戏/8"}));
  // Each element is a position of its own here: xi followed by a syllable that starts with a. "xi
  // an shi" also begins that way but has a third syllable, and this lookup gives exact matches
  // only.
  const std::vector<SyllableAlternative> two = {complete("xi"), unfinished("a")};
  EXPECT_EQ(render(dictionary.lookup_flagged(two)), (Rendered{"xi an=西安/7"}));
}

TEST(PrefixRange, FindsTheRunOfKeysThatBeginWithThePrefix) {
  // Keys in order: ni, ni hai, ni hao, ni hao ma, xi, xi an, xi an shi, xia, xia men, xian,
  // zhi, zi.
  const Dictionary dictionary = must_parse(kWords);
  const std::size_t n = dictionary.index().size();
  // The indexes below are written for these twelve keys, so the test stops here if the list has
  // changed.
  ASSERT_EQ(n, 12u);
  struct Case {
    std::string_view prefix;
    // The search stays inside this range: "xi" covers 4 to 10 in the whole table, but gives only 5
    // to 8 when asked within 5 to 8.
    IndexRange range;
    IndexRange expected;
  };
  // "ni " starts at 1 and not 0, because the key ni has no space after it. A prefix without keys
  // gives an empty range at the place where it would sort: nz at 4, between the ni keys and the xi
  // keys, and zz at the end.
  const std::vector<Case> cases = {
      {"", {0, n}, {0, n}},     {"ni", {0, n}, {0, 4}},
      {"ni ", {0, n}, {1, 4}},  {"ni hao", {0, n}, {2, 4}},
      {"xi", {0, n}, {4, 10}},  {"xi", {5, 8}, {5, 8}},
      {"xia", {0, n}, {7, 10}}, {"z", {0, n}, {10, 12}},
      {"nz", {0, n}, {4, 4}}, // empty, where the prefix would be
      {"a", {0, n}, {0, 0}},    {"zz", {0, n}, {n, n}},
      {"xi", {3, 3}, {3, 3}},   {"xi", {0, n + 10}, {4, 10}}, // clamped to the table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(dictionary.prefix_range(c.prefix, c.range), c.expected);
  }
}

} // namespace
} // namespace kestrune::dictionary
