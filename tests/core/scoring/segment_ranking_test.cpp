// Segment ranking: the syllable alternatives with their fuzzy and keyboard-typo costs, and the
// queueing and merging of neural scores, alone and through the engine's re-ranking worker.
#include "kestrune/core/scoring/segment_ranking.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "kestrune/base/text.h"
#include "kestrune/core/engine/engine.h"
#include "tests/core/sentence/scoring_fixtures.h"
#include "tests/core/support/recording_components.h"

namespace kestrune::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Two readings of ni hao whose order the neural scores below turn round: 泥号 (-2.6, all of it
// language model) before 你好 (-5).
constexpr char kNiHao[] = "你\tni\t100\n泥\tni\t50\n好\thao\t100\n号\thao\t50\n";

// After 泥 the pair score replaces 号's unigram, giving -2.5 - 0.1, while 你好 has no pair and adds -2
// and -3. The mixed readings 你号 and 泥好 both come to -5.5 and lose to the better predecessor of
// their last word, so the tests below see two sentences, not four.
void teach_ni_hao(test::TableLanguageModel& model) {
  model.unigram = {{"你", -2.0}, {"泥", -2.5}, {"好", -3.0}, {"号", -3.5}};
  model.bigram = {{"泥 号", -0.1}};
}

// Holds every input of a ranking as a plain member. The sources are put together again at each
// call, so a test can change a member between two calls and the next one sees it.
struct Ranking {
  Ranking() : dictionary(test::dictionary_of(kNiHao)) { teach_ni_hao(model); }

  // A null rescore stands for an engine without a worker. With the neural weight at 0.5, and
  // scores that are all language model, a merged score lands halfway between the lattice's score
  // and the neural one.
  SegmentRankingSources sources(RescoreState* rescore = nullptr) {
    return SegmentRankingSources{.dictionaries = dictionaries,
                                 .fuzzy_rules = fuzzy_rules,
                                 .full_pinyin = full_pinyin,
                                 .learner = learner,
                                 .ngram_model = model,
                                 .weights = weights,
                                 .sentence_window = std::numeric_limits<double>::infinity(),
                                 .neural_weight = 0.5,
                                 .context_chars = context_chars,
                                 .surrounding_text = surrounding,
                                 .history = history,
                                 .rescore = rescore,
                                 .span_cache = cache};
  }
  RankedSegment rank(std::string_view syllables, RescoreState* rescore = nullptr) {
    return rank_segment_candidates(sources(rescore), test::syllables_of(syllables), false, false);
  }
  std::vector<SyllableVariants> variants(std::string_view syllables, bool typo_pass = true) {
    return segment_variants(sources(), test::syllables_of(syllables), typo_pass);
  }

  dictionary::Dictionary dictionary;
  // Points into this same object, so a Ranking must not be copied or moved: the copy would still
  // read the first one's dictionary. Assigning a new value to the dictionary member is fine, as
  // its address stays the same.
  std::vector<const dictionary::Dictionary*> dictionaries{&dictionary};
  FuzzyRules fuzzy_rules;
  bool full_pinyin = true;
  testing::RecordingLearner learner{testing::make_call_log()};
  test::TableLanguageModel model;
  EngineWeights weights;
  std::uint64_t context_chars = 64;
  std::optional<std::string_view> surrounding;
  History history;
  // Kept from call to call, and spans already looked up are answered from it. A test that wants
  // another dictionary or model has to set it before its first ranking.
  SpanCache cache;
};

std::vector<std::string> texts_of(const SyllableVariants& position) {
  std::vector<std::string> texts;
  for (const SyllableVariant& variant : position.variants) {
    texts.push_back(variant.text);
  }
  return texts;
}

// The typed spelling comes first, then the neighbouring-key typos, then the spellings with a
// letter added or dropped, so the indices below depend on the order of cost. For ni, the cheaper
// group is bi to nu and the dearer one starts at nai.
TEST(SegmentVariantsTest, CompleteSyllablesGetTheirKeyboardTyposAtTheirKindsCost) {
  Ranking ranking;
  const auto positions = ranking.variants("ni hao");
  EXPECT_THAT(texts_of(positions[0]),
              ElementsAre("ni", "bi", "ji", "mi", "nu", "nai", "nei", "nie", "nin", "niu"));
  EXPECT_EQ(positions[0].variants[1], (SyllableVariant{"bi", 5.0}));  // neighbouring key
  EXPECT_EQ(positions[0].variants[5], (SyllableVariant{"nai", 5.5})); // a letter too many
  EXPECT_EQ(positions[1].variants[6], (SyllableVariant{"ao", 5.5}));  // a letter left out
  EXPECT_TRUE(positions[1].complete);

  // An unfinished last syllable gets none, and does not stop the others.
  const auto unfinished = ranking.variants("ni ha*");
  // The typed ni and its nine typos, as many as before the complete hao. The input has exactly
  // four letters, so those of the unfinished syllable count towards the minimum.
  EXPECT_EQ(unfinished[0].variants.size(), 10u);
  EXPECT_THAT(texts_of(unfinished[1]), ElementsAre("ha"));
}

// Each case breaks one condition and leaves the others met. The unfinished n* takes the typos from
// the complete hao as well, unlike an unfinished last syllable.
TEST(SegmentVariantsTest, TheTypoPassIsSkippedWhereItDoesNotApply) {
  struct Case {
    const char* syllables;
    bool typo_pass;
    bool full_pinyin;
  };
  for (const Case c : {Case{"ni a", true, true},     // fewer than 4 letters
                       Case{"n* hao", true, true},   // an unfinished inner syllable
                       Case{"ni hao", false, true},  // not asked for
                       Case{"ni hao", true, false}}) // double pinyin
  {
    Ranking ranking;
    ranking.full_pinyin = c.full_pinyin;
    for (const SyllableVariants& position : ranking.variants(c.syllables, c.typo_pass)) {
      // One variant means the typed spelling alone. This holds because the default fuzzy rules add
      // no spelling of their own here.
      EXPECT_EQ(position.variants.size(), 1u) << c.syllables;
    }
  }
}

TEST(SegmentVariantsTest, ATypoThatIsAlsoAFuzzySpellingKeepsTheSmallerCost) {
  Ranking ranking;
  ranking.fuzzy_rules.z_zh = true;
  const auto positions = ranking.variants("zhi ma");
  // zi is both the fuzzy spelling of zhi and zhi with the h left out.
  EXPECT_EQ(std::count_if(positions[0].variants.begin(), positions[0].variants.end(),
                          [](const SyllableVariant& v) { return v.text == "zi"; }),
            1);
  // As a typo, zi would cost 5.5 for the missing letter. The fuzzy cost of about 0.69 wins, which
  // also puts it right behind the typed spelling.
  EXPECT_EQ(positions[0].variants[1], (SyllableVariant{"zi", std::numbers::ln2}));
}

// The relief is ln(1 + count), at most 3. For 19 it is ln 20, about 2.996 and just under the cap;
// for 20 it would be ln 21, about 3.04, so the cost stops at 5 - 3 = 2.
TEST(SegmentVariantsTest, RecordedTyposCostLessUpToTheReliefCap) {
  const auto cost_after = [](std::uint32_t recorded) {
    Ranking ranking;
    // The key is the typed syllable, a bar, then the intended one. A cheaper bi still sorts right
    // after ni, so index 1 finds it at every count.
    ranking.learner.typo_counts["ni|bi"] = recorded;
    return ranking.variants("ni hao")[0].variants[1].cost;
  };
  EXPECT_EQ(cost_after(0), 5.0);
  EXPECT_DOUBLE_EQ(cost_after(19), 5.0 - std::log(20.0));
  EXPECT_NEAR(5.0 - cost_after(19), 2.995732273553991, 1e-15);
  EXPECT_EQ(cost_after(20), 2.0);
  EXPECT_EQ(cost_after(1000), 2.0);
}

TEST(SegmentRankingTest, WithoutAWorkerTheLatticesBestIsTheAnswer) {
  Ranking ranking;
  const RankedSegment ranked = ranking.rank("ni hao");
  ASSERT_TRUE(ranked.sentence);
  EXPECT_EQ(ranked.sentence->text, "泥号");
  EXPECT_FALSE(ranked.rescored);
  // No syllables give no sentence at all, rather than an empty one, so callers must test the
  // optional before reading it.
  EXPECT_FALSE(ranking.rank("").sentence);
}

TEST(SegmentRankingTest, QueuesTheSentencesThenMergesTheirNeuralScores) {
  Ranking ranking;
  ranking.history.append("今天我们");
  RescoreState state;

  RankedSegment ranked = ranking.rank("ni hao", &state);
  EXPECT_EQ(ranked.sentence->text, "泥号");
  EXPECT_FALSE(ranked.rescored);
  EXPECT_EQ(state.context, "今天我们");
  EXPECT_THAT(state.pending, ElementsAre("泥号", "你好"));

  // Asked again before the scores came: nothing new is queued.
  ranking.rank("ni hao", &state);
  EXPECT_THAT(state.pending, ElementsAre("泥号", "你好"));

  // Plays the worker's part by hand: the queued texts are taken away and a score is stored for
  // each. The context is left as it was, since a changed one would drop the scores at the next
  // ranking.
  state.pending.clear();
  state.store_rescore_score("泥号", -10.0);
  state.store_rescore_score("你好", -1.0);
  ranked = ranking.rank("ni hao", &state);
  ASSERT_TRUE(ranked.sentence);
  EXPECT_TRUE(ranked.rescored);
  EXPECT_EQ(ranked.sentence->text, "你好");
  // -5 + (-1 - -5) × 0.5; 泥号 falls to -2.6 + (-10 - -2.6) × 0.5 = -6.3.
  EXPECT_DOUBLE_EQ(ranked.sentence->score, -3.0);
  EXPECT_THAT(state.pending, IsEmpty());
}

TEST(SegmentRankingTest, TheContextIsTheTextAroundTheCaretElseTheHistory) {
  Ranking ranking;
  ranking.history.append("很久以前");
  RescoreState state;
  // The state starts out matching the history, with both scores present. If the ranking used the
  // history despite the surrounding text, it would keep these scores and queue nothing.
  state.set_rescore_context("很久以前");
  state.store_rescore_score("泥号", -10.0);
  state.store_rescore_score("你好", -1.0);

  // 72 code points in 76 bytes. The last 64 are 62 letters of one byte and two characters of three
  // bytes, hence the 62 + 6 bytes cut from the end below.
  const std::string long_text = std::string(70, 'x') + "前文";
  // Only a view is stored, so long_text has to outlive the rankings that follow.
  ranking.surrounding = long_text;
  ranking.rank("ni hao", &state);
  // The caret moved: the cached scores belong to another context and are dropped.
  EXPECT_EQ(state.context, long_text.substr(long_text.size() - 62 - 6));
  EXPECT_EQ(base::count_code_points(state.context), 64u);
  EXPECT_THAT(state.scores, IsEmpty());
  EXPECT_THAT(state.pending, ElementsAre("泥号", "你好"));

  ranking.context_chars = 0;
  ranking.rank("ni hao", &state);
  EXPECT_EQ(state.context, "");
}

// With a single sentence there is no order to change, so the ranking does not even set the
// context: the fixture has no history or surrounding text, yet 原来 stays.
TEST(SegmentRankingTest, OneSentenceLeavesTheRescoreStateAlone) {
  Ranking ranking;
  ranking.dictionary = test::dictionary_of("好\thao\t100\n");
  RescoreState state;
  state.set_rescore_context("原来");
  EXPECT_EQ(ranking.rank("hao", &state).sentence->text, "好");
  EXPECT_EQ(state.context, "原来");
  EXPECT_THAT(state.pending, IsEmpty());
}

// The count is in code points, not bytes: two characters of 你好世界 are its last six bytes. A count
// beyond the length gives the whole text.
TEST(LastCharactersTest, NeverCutsACodePoint) {
  EXPECT_EQ(last_characters("你好世界", 2), "世界");
  EXPECT_EQ(last_characters("你好", 5), "你好");
  EXPECT_EQ(last_characters("ab", 0), "");
  EXPECT_EQ(last_characters("", 3), "");
}

// Scores fixed per text, answered on the worker thread; texts scored after the context 我说
// get 100 more, so a test can tell which context a stored score came from.
class TableScorer final : public SentenceScorer {
public:
  explicit TableScorer(std::map<std::string, double> scores) : scores_(std::move(scores)) {}
  std::vector<double> score(std::string_view context, std::span<const std::string> texts) override {
    std::vector<double> out;
    for (const std::string& text : texts) {
      // A text missing from the table makes at() throw, so a test must list every sentence it
      // expects to be queued. The results follow the order of the texts.
      out.push_back(scores_.at(text) + (context == "我说" ? 100.0 : 0.0));
    }
    return out;
  }

private:
  // Never changed after construction, so the worker thread can read it without a lock.
  const std::map<std::string, double> scores_;
};

// The reply arrives from another thread at an unknown time, so this polls, and gives up with false
// after 20 seconds instead of hanging the test.
bool poll_until_rescored(Engine& engine) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (engine.poll_rescoring()) {
      return true;
    }
    std::this_thread::yield();
  }
  return false;
}

Engine ni_hao_engine() {
  auto model = std::make_unique<test::TableLanguageModel>();
  // Must come before the move below, which leaves this pointer empty.
  teach_ni_hao(*model);
  return new_engine(test::dictionary_of(kNiHao)).with_ngram_model(std::move(model));
}

TEST(EngineSegmentRankingTest, TheWorkersScoresReRankTheNextQuery) {
  Engine engine = ni_hao_engine();
  // The table is 100 too low on purpose: only a scorer that is handed 我说 brings the values up to
  // the -10 and -1 checked below.
  engine.install_rescorer(std::make_unique<TableScorer>(
      std::map<std::string, double>{{"泥号", -110.0}, {"你好", -101.0}}));
  engine.set_surrounding_text("我说");
  const auto syllables = test::syllables_of("ni hao");

  EXPECT_EQ(engine.rank_segment_candidates(syllables, true, false)->text, "泥号");
  EXPECT_FALSE(engine.rescored);
  EXPECT_TRUE(engine.rescoring_pending());
  ASSERT_TRUE(engine.request_rescoring());
  ASSERT_TRUE(poll_until_rescored(engine));
  EXPECT_THAT(engine.rescore_state.borrow()->scores,
              UnorderedElementsAre(Pair("泥号", -10.0), Pair("你好", -1.0)));

  EXPECT_EQ(engine.rank_segment_candidates(syllables, true, false)->text, "你好");
  EXPECT_TRUE(engine.rescored);
  EXPECT_FALSE(engine.rescoring_pending());
}

// The first request, made for 我说, would give 90 and 99; the second, for 他说, gives the bare -10 and
// -1. The stored numbers therefore show which reply was kept.
TEST(EngineSegmentRankingTest, ScoresForAContextLeftBehindAreNotApplied) {
  Engine engine = ni_hao_engine();
  engine.install_rescorer(std::make_unique<TableScorer>(
      std::map<std::string, double>{{"泥号", -10.0}, {"你好", -1.0}}));
  engine.set_surrounding_text("我说");
  const auto syllables = test::syllables_of("ni hao");
  // The result is not needed; the call is made to queue the two sentences, which the request then
  // sends.
  engine.rank_segment_candidates(syllables, true, false);
  ASSERT_TRUE(engine.request_rescoring());

  // The caret moves before the reply is taken: the texts are queued again for the new
  // context, and of the two replies only the second is stored.
  engine.set_surrounding_text("他说");
  EXPECT_EQ(engine.rank_segment_candidates(syllables, true, false)->text, "泥号");
  EXPECT_FALSE(engine.rescored);
  EXPECT_THAT(engine.rescore_state.borrow()->pending, ElementsAre("泥号", "你好"));
  ASSERT_TRUE(engine.request_rescoring());
  ASSERT_TRUE(poll_until_rescored(engine));
  EXPECT_THAT(engine.rescore_state.borrow()->scores,
              UnorderedElementsAre(Pair("泥号", -10.0), Pair("你好", -1.0)));
  EXPECT_EQ(engine.rank_segment_candidates(syllables, true, false)->text, "你好");
}

// No rescorer is installed, so the engine answers with the lattice's best, as the free function
// does when its rescore state is null.
TEST(EngineSegmentRankingTest, WithoutAWorkerOneSentenceIsBuiltAndNothingQueued) {
  Engine engine = ni_hao_engine();
  EXPECT_EQ(engine.rank_segment_candidates(test::syllables_of("ni hao"), true, false)->text,
            "泥号");
  EXPECT_FALSE(engine.rescoring_pending());
  EXPECT_THAT(engine.rescore_state.borrow()->pending, IsEmpty());
  // The spans it looked up stay cached for the next key.
  EXPECT_FALSE(engine.span_cache.borrow()->empty());
}

} // namespace
} // namespace kestrune::core
