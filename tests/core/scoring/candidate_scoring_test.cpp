// Candidate pruning, scoring and ordering.
#include "kestrune/core/scoring/candidate_scoring.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "kestrune/core/engine/engine.h"
#include "tests/core/sentence/scoring_fixtures.h"
#include "tests/core/support/recording_components.h"

namespace kestrune::core {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;

// The ends of the score range, where saturating_round stops.
constexpr std::int64_t kMaxScore = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinScore = std::numeric_limits<std::int64_t>::min();

// Owns what a ScoringContext is made from. Tests change model, learner and previous first and then
// call score, which builds a new context each time and so sees the changes. log must stay declared
// before learner, which is initialised from it.
struct Scoring {
  // The default key has five letters, the same as the default span of raw, so such a candidate
  // covers all that was typed. A null correction means the keys were read as typed.
  ScoringContext context(std::string_view input_key = "nihao",
                         const Correction* correction = nullptr) {
    return ScoringContext{.learner = learner,
                          .ngram_model = model,
                          .context = previous,
                          .correction = correction,
                          .input_key = input_key,
                          .ln_total = ln_total};
  }
  std::vector<ScoredCandidate> score(const std::vector<RawCandidate>& raw) {
    return score_candidates(raw, context());
  }
  // Scoring asks the learner once for each candidate whose span lies within the typed keys, so
  // with the default span this counts the candidates that were scored. Pruned ones leave no call.
  std::size_t scored_calls() const {
    return testing::calls_starting_with(log, "learner.input_choice_count").size();
  }

  testing::CallLog log = testing::make_call_log();
  testing::RecordingLearner learner{log};
  test::TableLanguageModel model;
  Context previous;
  double ln_total = std::log(1000.0);
};

// The candidate keeps only a view of text, so the caller's string must outlive it.
RawCandidate raw(std::string_view text, std::uint64_t consumed = 5) {
  return RawCandidate{.consumed = consumed,
                      .text = text,
                      .key = "ni hao",
                      .frequency = 10,
                      .full_match = true,
                      .last_exact = true};
}

TEST(CandidateScoringTest, CharacterCountCountsCodePointsOfEveryLength) {
  // Lengths around the eight-byte steps, with one-, two-, three- and four-byte characters.
  const struct {
    std::string_view text;
    std::uint64_t count;
  } cases[] = {
      {"", 0},          {"a", 1},    {"abcdefgh", 8},
      {"abcdefghi", 9}, {"你好", 2}, {"你好世界中文输入法", 9},
      {"é你😀a", 4},     {"😀😀😀😀", 4}, {"a😀b你c\u00e9\u00e9\u00e9\u00e9", 9},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(character_count(c.text), c.count) << c.text;
  }
}

TEST(CandidateScoringTest, ScoresWithTheModelOrFallsBackToTheFrequency) {
  Scoring scoring;
  // Scores are natural logarithms times 1000, rounded: -2.5 becomes -2500. The bigram is set as
  // well but plays no part until a previous word is given.
  scoring.model.unigram = {{"你好", -2.5}};
  scoring.model.bigram = {{"我 你好", -1.25}};
  RawCandidate unknown = raw("拟好");
  // The 1 added to the frequency keeps the logarithm finite at 0. With a total of 1000 the score
  // is -6.908 - 4, stored as -10908.
  unknown.frequency = 0;
  const auto scored = scoring.score({raw("你好"), unknown});
  EXPECT_EQ(scored[0].score, -2500);
  // ln(0 + 1) - t - 4 before the bonus.
  EXPECT_EQ(scored[1].score, std::llround((-std::log(1000.0) - 4.0) * 1000.0));

  // With 我 before it the pair is known, and its value replaces the unigram's.
  scoring.previous = {.previous = "我"};
  EXPECT_EQ(scoring.score({raw("你好")})[0].score, -1250);
}

TEST(CandidateScoringTest, AddsTheChoiceBonusAndTakesOffTheFuzzyCost) {
  Scoring scoring;
  scoring.model.unigram = {{"你好", -2.0}};
  RawCandidate chosen = raw("你好");
  // The bonus is half of ln(1 + count), and the count stops at 20, so 25 and 20 choices score the
  // same: -2 + 1.522 gives -478.
  chosen.choice_count = 25;
  RawCandidate capped = chosen;
  capped.choice_count = 20;
  RawCandidate fuzzy = raw("你好");
  // The cost is subtracted as it is, since it is already a logarithm: ln 2 halves the probability,
  // and -2 becomes -2.693, stored as -2693.
  fuzzy.cost = std::numbers::ln2;
  const auto scored = scoring.score({chosen, capped, fuzzy});
  EXPECT_EQ(scored[0].score, std::llround((-2.0 + 0.5 * std::log(21.0)) * 1000.0));
  EXPECT_EQ(scored[1].score, scored[0].score);
  EXPECT_EQ(scored[2].score, std::llround((-2.0 - std::numbers::ln2) * 1000.0));
  EXPECT_TRUE(scored[2].has_cost);
  EXPECT_FALSE(scored[0].has_cost);
  EXPECT_EQ(scored[0].chars, 2u);
}

TEST(CandidateScoringTest, AppliesThePersonalTableAfterTheModel) {
  Scoring scoring;
  scoring.model.unigram = {{"一起", -3.0}};
  // The table is optional and has to exist before a transition can be added to it.
  scoring.learner.personal_table.emplace();
  // 我们 is now a known context, but only 走 has followed it. 一起 therefore goes from -3 to -3.693,
  // stored as -3693.
  scoring.learner.personal_table->add_transition({.previous = "我们"}, "走", 8);
  scoring.previous = {.previous = "我们"};
  // A known context, a word never seen after it: the score drops by ln 2.
  EXPECT_EQ(scoring.score({raw("一起")})[0].score,
            std::llround((-3.0 - std::numbers::ln2) * 1000.0));
}

TEST(CandidateScoringTest, ANaNScoreBecomesZero) {
  Scoring scoring;
  // NaN has no place in an order and no integer value, so it has to be replaced before candidates
  // are compared.
  scoring.model.unigram = {{"你好", std::nan("")}};
  EXPECT_EQ(scoring.score({raw("你好")})[0].score, 0);
}

TEST(CandidateScoringTest, ScoresRoundHalvesAwayFromZeroAndSaturate) {
  // 9223372036854775808.0 is 2^63, one more than the largest score; that largest score has no
  // exact double, so the upper limit has to be tested against 2^63. The lower limit, -2^63, is
  // exact in both types. NaN compares false with either limit and needs its own case.
  const std::pair<double, std::int64_t> cases[] = {
      {2.5, 3},
      {-2.5, -3},
      {2.4999, 2},
      {1e300, kMaxScore},
      {9223372036854775808.0, kMaxScore},
      {-9223372036854775808.0, kMinScore},
      {-1e300, kMinScore},
      {std::numeric_limits<double>::infinity(), kMaxScore},
      {-std::numeric_limits<double>::infinity(), kMinScore},
      {std::nan(""), 0},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(saturating_round(value), expected) << value;
  }
}

TEST(CandidateScoringTest, LooksUpInputChoicesUnderTheTypedKeysTheSpanCovers) {
  Scoring scoring;
  // Choices are stored under the typed letters and the text together, so 你 with a span of 2 out of
  // nihao is looked up under ni.
  scoring.learner.input_choice_counts["ni|你"] = 3;
  const auto scored =
      score_candidates(std::vector{raw("你", 2), raw("你好", 6)}, scoring.context("nihao"));
  EXPECT_EQ(scored[0].input_choices, 3u);
  // A span beyond the typed keys asks nothing.
  EXPECT_EQ(scored[1].input_choices, 0u);
  EXPECT_THAT(testing::calls_starting_with(scoring.log, "learner.input_choice_count"),
              ElementsAre("learner.input_choice_count(ni, 你)"));

  // Typed wommen, corrected by deleting the m at 2: 3 corrected letters are 4 typed ones.
  Correction deletion{.typed = "wommen",
                      .corrected = "women",
                      .edit = {.kind = EditKind::Delete, .typed_chars = "m", .position = 2}};
  // The log keeps growing across calls; clearing it leaves only the next lookup to compare.
  scoring.log->clear();
  score_candidates(std::vector{raw("我们", 3)}, scoring.context("wommen", &deletion));
  EXPECT_THAT(testing::calls_starting_with(scoring.log, "learner.input_choice_count"),
              ElementsAre("learner.input_choice_count(womm, 我们)"));
  // An insertion before the span's end takes one typed letter off.
  Correction insertion{
      .typed = "nhao", .corrected = "nihao", .edit = {.kind = EditKind::Insert, .position = 1}};
  scoring.log->clear();
  score_candidates(std::vector{raw("你", 2)}, scoring.context("nhao", &insertion));
  EXPECT_THAT(testing::calls_starting_with(scoring.log, "learner.input_choice_count"),
              ElementsAre("learner.input_choice_count(n, 你)"));
}

// A middling candidate: each field leaves room for a better value, so a test can improve one
// criterion and leave the others alone.
ScoredCandidate scored(std::string_view text) {
  return ScoredCandidate{.consumed = 4,
                         .partial = 2,
                         .score = 0,
                         .chars = 2,
                         .input_choices = 1,
                         .full_match = false,
                         .last_exact = false,
                         .has_cost = true,
                         .text = text};
}

TEST(CandidateOrderTest, EachCriterionDecidesOnlyWhereTheEarlierOnesTie) {
  struct Case {
    const char* name;
    ScoredCandidate first;
    ScoredCandidate second;
  };
  // In every pair the second is better in all the criteria after the deciding one.
  const auto pair = [](const char* name, auto change_first, auto make_second_better_after) {
    // The texts are set against the first candidate: b sorts after a, so if the changed criterion
    // were ignored the second would win and the case would fail.
    ScoredCandidate a = scored("b");
    ScoredCandidate b = scored("a");
    change_first(a);
    make_second_better_after(b);
    return Case{name, a, b};
  };
  // The cases follow the order of the criteria. partial is judged twice: whether there is any
  // unfinished syllable comes before the span, so 0 beats a span of 9, while how many there are
  // comes after it, so 1 against 2 decides only between equal spans.
  const Case cases[] = {
      pair(
          "not held back", [](auto&) {},
          [](auto& b) {
            b.held_back = true, b.full_match = true, b.consumed = 9, b.partial = 0;
            b.last_exact = true, b.input_choices = 9, b.score = 9, b.has_cost = false, b.chars = 1;
          }),
      pair(
          "whole segmentation", [](auto& a) { a.full_match = true; },
          [](auto& b) {
            b.consumed = 9, b.partial = 0, b.last_exact = true, b.input_choices = 9;
            b.score = 9, b.has_cost = false, b.chars = 1;
          }),
      pair(
          "read in full", [](auto& a) { a.partial = 0; },
          [](auto& b) {
            b.consumed = 9, b.last_exact = true, b.input_choices = 9, b.score = 9;
            b.has_cost = false, b.chars = 1;
          }),
      pair(
          "longer span", [](auto& a) { a.consumed = 6; },
          [](auto& b) {
            b.last_exact = true, b.input_choices = 9, b.score = 9;
            b.has_cost = false, b.chars = 1;
          }),
      pair(
          "fewer unfinished syllables", [](auto& a) { a.partial = 1; },
          [](auto& b) {
            b.last_exact = true, b.input_choices = 9, b.score = 9, b.has_cost = false;
            b.chars = 1;
          }),
      pair(
          "exact last syllable", [](auto& a) { a.last_exact = true; },
          [](auto& b) { b.input_choices = 9, b.score = 9, b.has_cost = false, b.chars = 1; }),
      pair(
          "chosen for these keys", [](auto& a) { a.input_choices = 2; },
          [](auto& b) { b.score = 9, b.has_cost = false, b.chars = 1; }),
      pair(
          "score", [](auto& a) { a.score = 1; }, [](auto& b) { b.has_cost = false, b.chars = 1; }),
      pair(
          "no fuzzy cost", [](auto& a) { a.has_cost = false; }, [](auto& b) { b.chars = 1; }),
      pair(
          "fewer characters", [](auto& a) { a.chars = 1; }, [](auto&) {}),
  };
  for (const Case& c : cases) {
    // Both directions are checked, because a sort needs the two answers to agree.
    EXPECT_EQ(candidate_order(c.first, c.second), std::strong_ordering::less) << c.name;
    EXPECT_EQ(candidate_order(c.second, c.first), std::strong_ordering::greater) << c.name;
  }
  // Last, the text byte by byte, a proper prefix first.
  EXPECT_EQ(candidate_order(scored("ab"), scored("b")), std::strong_ordering::less);
  EXPECT_EQ(candidate_order(scored("a"), scored("ab")), std::strong_ordering::less);
  EXPECT_EQ(candidate_order(scored("a"), scored("a")), std::strong_ordering::equal);
}

TEST(PruneAndScoreTest, WholeSegmentationMatchesComeFirstThenLongerKeysThenShorterSpans) {
  Scoring scoring;
  // The model's values run against the expected order: 你 has the best, -1, and still comes last.
  // Only between 拟好 and 你好, equal in everything before the score, does -8 beat -9. 你好吗 is no whole
  // match and follows them, ahead of 你 because its span is 5 against 2.
  scoring.model.unigram = {{"你", -1.0}, {"你好吗", -1.5}, {"你好", -9.0}, {"拟好", -8.0}};
  RawCandidate prefix = raw("你", 2);
  prefix.full_match = false;
  RawCandidate longer = raw("你好吗");
  longer.full_match = false;
  longer.last_exact = false;
  std::vector<RawCandidate> candidates = {prefix, longer, raw("你好"), raw("拟好")};
  std::vector<std::string> texts;
  for (const RawCandidate& c : prune_and_score(candidates, 500, scoring.context())) {
    texts.emplace_back(c.text);
  }
  EXPECT_THAT(texts, ElementsAre("拟好", "你好", "你好吗", "你"));
}

TEST(PruneAndScoreTest, KeepsTheBetterOrderedOfTwoEqualTexts) {
  Scoring scoring;
  scoring.model.unigram = {{"你好", -2.0}};
  RawCandidate main = raw("你好");
  main.cost = std::numbers::ln2; // found through a fuzzy spelling in the main dictionary
  RawCandidate user = raw("你好");
  user.key = "ni hao";
  user.frequency = 1; // the user dictionary's own entry
  // The model knows the word, so the frequencies 10 and 1 do not enter the scores. The fuzzy cost
  // takes the first to -2693 while the second stays at -2000, so the second is kept although it
  // came later.
  const auto kept = prune_and_score({main, user}, 500, scoring.context());
  ASSERT_THAT(kept, SizeIs(1));
  EXPECT_EQ(kept[0], user);
}

// The candidates hold views into texts, so the caller keeps that vector alive and unchanged while
// using them. Another call with the same vector clears it and ends the use of the earlier
// candidates.
std::vector<RawCandidate> many(std::size_t n, std::vector<std::string>& texts) {
  texts.clear();
  // All the strings are made before the first view is taken: a growing vector moves its strings,
  // and views taken earlier would dangle.
  for (std::size_t i = 0; i < n; ++i) {
    texts.push_back("w" + std::to_string(i));
  }
  std::vector<RawCandidate> candidates;
  for (std::size_t i = 0; i < n; ++i) {
    RawCandidate c = raw(texts[i]);
    c.full_match = i % 2 == 0; // every other one matches the whole segmentation
    candidates.push_back(c);
  }
  return candidates;
}

TEST(PruneAndScoreTest, OnlyMoreThanFourTimesTheLimitIsCutToTwiceTheLimit) {
  std::vector<std::string> texts;
  Scoring all;
  // 2000 is exactly four times 500, not more, so all are scored and the limit is applied only
  // afterwards.
  EXPECT_THAT(prune_and_score(many(2000, texts), 500, all.context()), SizeIs(500));
  EXPECT_EQ(all.scored_calls(), 2000u);

  Scoring cut;
  // One more candidate and the list is cut to 2 × 500 by the prune key before scoring, so only
  // 1000 reach the learner.
  const auto kept = prune_and_score(many(2001, texts), 500, cut.context());
  EXPECT_EQ(cut.scored_calls(), 1000u);
  ASSERT_THAT(kept, SizeIs(500));
  for (const RawCandidate& c : kept) {
    // 1001 of the 2001 have an even number and match the whole segmentation. That is enough to
    // fill the 1000 places, so none of the others gets as far as scoring.
    EXPECT_TRUE(c.full_match) << c.text;
  }
}

// A list that stands for a longer one cut short is cut as that one would have been: above twice
// the limit, not only above four times.
TEST(PruneAndScoreTest, AListCutShortIsCutAboveTwiceTheLimit) {
  std::vector<std::string> texts;
  // One set of buffers serves all three calls, so what a call leaves in them must not change the
  // counts of the next.
  PruneBuffers buffers;
  Scoring whole;
  const std::vector<RawCandidate> candidates = many(1001, texts);
  EXPECT_THAT(prune_and_score(candidates, 500, whole.context(), buffers), SizeIs(500));
  // 1001 is more than twice the limit but not more than four times, so without the flag nothing is
  // cut.
  EXPECT_EQ(whole.scored_calls(), 1001u);

  Scoring cut;
  EXPECT_THAT(prune_and_score(candidates, 500, cut.context(), buffers, /*cut_to_pruned=*/true),
              SizeIs(500));
  EXPECT_EQ(cut.scored_calls(), 1000u);

  Scoring short_list;
  (void)prune_and_score(many(1000, texts), 500, short_list.context(), buffers, true);
  // Exactly twice the limit is not above it, so all 1000 are scored. This call has refilled texts,
  // so candidates must not be used after it.
  EXPECT_EQ(short_list.scored_calls(), 1000u);
}

// prune_key is the cheap order used before scoring, the greater key being the better. It works
// from the candidate alone, without model or learner.
TEST(PruneKeyTest, OrdersByTheCriteriaInTurn) {
  RawCandidate base = raw("你好");
  base.full_match = false;
  base.consumed = 4;
  base.partial = 1;
  base.last_exact = false;
  // Compares a changed copy of base with base itself. Several changes also make a later criterion
  // worse, which shows that the earlier one decides.
  const auto better = [&](auto change) {
    RawCandidate c = base;
    change(c);
    return prune_key(c) > prune_key(base);
  };
  const RawCandidate held_back = [&] {
    RawCandidate c = base;
    // Better in whole match, unfinished syllables and frequency, and still below base: being held
    // back outweighs them all.
    c.held_back = true, c.full_match = true, c.partial = 0, c.frequency = 99;
    return c;
  }();
  EXPECT_GT(prune_key(base), prune_key(held_back));
  EXPECT_TRUE(better([](RawCandidate& c) { c.full_match = true, c.consumed = 0; }));
  // Nothing unfinished beats the longer span, 1 letter against 4.
  EXPECT_TRUE(better([](RawCandidate& c) { c.partial = 0, c.consumed = 1; }));
  // Once both have something unfinished the span decides, so 9 unfinished syllables against 1 do
  // not matter.
  EXPECT_TRUE(better([](RawCandidate& c) { c.consumed = 5, c.partial = 9; }));
  EXPECT_TRUE(better([](RawCandidate& c) { c.partial = 0, c.last_exact = false; }));
  EXPECT_TRUE(better([](RawCandidate& c) { c.last_exact = true, c.frequency = 0; }));
  EXPECT_TRUE(better([](RawCandidate& c) { c.choice_count = 1, c.frequency = 0; }));
  // 12 × e^-0.01 is about 11.9, still above 10, so a small cost does not undo a higher frequency.
  EXPECT_TRUE(better([](RawCandidate& c) { c.frequency = 12, c.cost = 0.01; }));
  EXPECT_TRUE(better([](RawCandidate& c) { c.text = "你"; }));
  // The fuzzy cost lowers the frequency: 10 × e^-ln2 is 5, below a plain 6.
  RawCandidate fuzzy = base;
  fuzzy.cost = std::numbers::ln2;
  RawCandidate plain = base;
  plain.frequency = 6;
  EXPECT_GT(prune_key(plain), prune_key(fuzzy));
  plain.frequency = 5;
  EXPECT_GT(prune_key(plain), prune_key(fuzzy)); // no more frequent, but without cost
  // Values past a field's width are capped, not carried into the next field.
  RawCandidate huge = base;
  huge.consumed = 1000;
  huge.partial = 1000;
  huge.frequency = std::numeric_limits<std::uint32_t>::max();
  huge.choice_count = std::numeric_limits<std::uint32_t>::max();
  RawCandidate whole = base;
  whole.full_match = true;
  // The two differ in favour of huge in span, frequency and choices; a carry out of any of these
  // fields could reach the whole-match flag and turn the result.
  EXPECT_GT(prune_key(whole), prune_key(huge));
}

TEST(EngineScoringContextTest, ScoresAfterTheWordsCommittedBefore) {
  auto model = std::make_unique<test::TableLanguageModel>();
  // The model is filled before the move, since the engine owns it afterwards and the local pointer
  // is null.
  model->unigram = {{"世界", -6.0}};
  model->bigram = {{"你好 世界", -0.5}};
  Engine engine = new_engine(dictionary::Dictionary{}).with_ngram_model(std::move(model));
  // The order of the two calls matters: the word pushed last becomes previous, and the one before
  // it moves to earlier.
  engine.commit_context.push_committed_word("我", {"wo"}, false);
  engine.commit_context.push_committed_word("你好", {"ni", "hao"}, false);
  const ScoringContext context = engine.scoring_context(nullptr, "shijie", 0.0);
  EXPECT_EQ(context.context, (Context{.previous = "你好", .earlier = "我"}));
  // The span of 6 is all of shijie. The pair 你好 世界 gives -0.5, stored as -500; without the
  // committed words the unigram would have given -6000. The total of 0.0 passed above has no
  // effect, as the model knows the word.
  EXPECT_EQ(score_candidates(std::vector{raw("世界", 6)}, context)[0].score, -500);
}

} // namespace
} // namespace kestrune::core
