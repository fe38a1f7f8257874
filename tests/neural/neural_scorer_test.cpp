// Sentence scoring: sums of log-probabilities after the context, one batch per call, the
// one-entry prefix cache and its window, unknown characters, failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kestrune/base/log.h"
#include "kestrune/neural/neural_scorer.h"
#include "tests/neural/reference_decoder.h"
#include "tests/support/tiny_model.h"

namespace kestrune::neural::neural_scorer_tests {

namespace tiny = testing::tiny_model;
using testing::reference_decoder::Reference;

// Checks a scorer's results against values worked out by hand, against a separate reference
// decoder, or against a second call that must agree. A call puts the boundary id before the
// context, runs all but the last context id as a prefix, and feeds that last id together with the
// texts. The prefix stays cached between calls, so some tests also look at the cached ids and the
// run counter. The last two tests take the cutting and summing steps by themselves.
constexpr std::u32string_view kCharacters = U"我想吃饭迟的今天很好一二三四五六七八九十";
// The 20 characters above and the 3 reserved ids make 23. With 32 positions, the short texts used
// here fit beside their whole context; tests of the window bring a smaller one.
const ModelConfig kConfig{.vocab_size = 23, .n_layer = 2, .n_embd = 8, .n_head = 2, .context = 32};

std::vector<std::string> texts(std::initializer_list<const char*> list) {
  return {list.begin(), list.end()};
}

// Builds the scorer and the reference from the same tensors, so a difference in their scores comes
// from the computation and not from the weights. The characters are cut to vocab_size - 3, so a
// configuration needs a vocab_size from 3 to 23.
struct Fixture {
  explicit Fixture(const ModelConfig& config = kConfig, std::uint64_t seed = 5)
      : config(config), tensors(tiny::decoder_tensors(config, tiny::Fill::Random, seed)),
        scorer(tiny::make_scorer(
            config, tiny::tokens_for(kCharacters.substr(0, config.vocab_size - 3)), tensors)),
        reference(config, tensors) {}

  // Uses the vocabulary of the scorer, so it must not be called once the scorer has been moved
  // out.
  std::vector<std::uint32_t> ids(std::string_view text) const {
    return encode_text(text, scorer->vocab());
  }

  // Members are initialised in the order declared here. `tensors` has to stay above `scorer` and
  // `reference`, which both read it in the constructor.
  ModelConfig config;
  std::vector<tiny::NamedTensor> tensors;
  std::unique_ptr<NeuralScorer> scorer;
  Reference reference;
};

TEST(NeuralScorerScore, ZeroWeightsGiveMinusLengthTimesLnV) {
  for (Dtype dtype : {Dtype::F32, Dtype::F16}) {
    SCOPED_TRACE(dtype_name(dtype));
    const auto scorer = tiny::make_scorer(kConfig, tiny::tokens_for(kCharacters),
                                          tiny::decoder_tensors(kConfig, tiny::Fill::Zeros), dtype);
    auto scores = scorer->score("今天", texts({"我想吃饭", "好", "很好很好很好"}));
    ASSERT_TRUE(scores.has_value()) << to_string(scores.error());
    const double per_character = -std::log(23.0f); // the 32-bit log-probability, widened
    // With all weights zero, each of the 23 ids is equally likely, so a character costs ln 23,
    // about 3.1355, and four cost about 12.54. Adding a widened 32-bit value a few times is exact
    // in 64 bits, which is why plain equality works.
    EXPECT_EQ(*scores, (std::vector<double>{4 * per_character, per_character, 6 * per_character}));
    EXPECT_NEAR((*scores)[0], -4 * std::log(23.0), 1e-5);
  }
}

TEST(NeuralScorerScore, RandomWeightsMatchTheDoubleReference) {
  const Fixture f;
  const std::vector<std::string> candidates = texts({"吃饭", "迟饭", "吃", "今天很好"});
  auto scores = f.scorer->score("我想", candidates);
  ASSERT_TRUE(scores.has_value()) << to_string(scores.error());
  ASSERT_EQ(scores->size(), candidates.size());
  // The context 我想 becomes boundary, 我, 想. The first two are the prefix, and 想 is passed
  // separately because its output predicts the first character of each text.
  const std::vector<std::uint32_t> prefix = {kBoundaryId, f.ids("我")[0]};
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    EXPECT_NEAR((*scores)[k], f.reference.score(prefix, f.ids("想")[0], f.ids(candidates[k])), 1e-4)
        << candidates[k];
    EXPECT_LT((*scores)[k], 0.0);
  }
  // The scores differ: the model tells the texts apart.
  EXPECT_NE((*scores)[0], (*scores)[1]);
}

TEST(NeuralScorerScore, NoTextsRunNothing) {
  const Fixture f;
  auto scores = f.scorer->score("我想", {});
  ASSERT_TRUE(scores.has_value());
  EXPECT_TRUE(scores->empty());
  // With no texts the call returns before the prefix is run, so the cache stays unset and the
  // counter stays at 0.
  EXPECT_EQ(f.scorer->cached_prefix_ids(), std::nullopt);
  EXPECT_EQ(f.scorer->prefix_runs(), 0u);
}

TEST(NeuralScorerScore, TheWarmUpScoresOneCharacterAfterTheBoundary) {
  const Fixture f;
  const std::vector<std::string> warm_up = {"的"};
  auto scores = f.scorer->score("", warm_up);
  ASSERT_TRUE(scores.has_value());
  ASSERT_EQ(scores->size(), 1u);
  EXPECT_LT((*scores)[0], 0.0);
  EXPECT_NEAR((*scores)[0], f.reference.score({}, kBoundaryId, f.ids("的")), 1e-4);
  // An empty context leaves only the boundary id, which is fed with the text. The prefix is then
  // empty but still cached, so this is an empty list and not nullopt.
  EXPECT_EQ(f.scorer->cached_prefix_ids(), std::vector<std::uint32_t>{});
}

TEST(NeuralScorerScore, AnEmptyTextScoresMinusZeroAndChangesNoOther) {
  const Fixture f;
  auto alone = f.scorer->score("我", texts({"想吃饭", "好"}));
  auto with_empty = f.scorer->score("我", texts({"想吃饭", "", "好"}));
  ASSERT_TRUE(alone && with_empty);
  ASSERT_EQ(with_empty->size(), 3u);
  EXPECT_EQ((*with_empty)[1], 0.0);
  // Minus zero equals zero in a comparison, so the line above cannot tell them apart and the sign
  // has to be checked separately.
  EXPECT_TRUE(std::signbit((*with_empty)[1]));
  EXPECT_NEAR((*with_empty)[0], (*alone)[0], 1e-5);
  EXPECT_NEAR((*with_empty)[2], (*alone)[1], 1e-5);
}

TEST(NeuralScorerScore, ALongTextIsScoredOnItsLastPositionsMinusOneCharacters) {
  const ModelConfig config{.vocab_size = 23, .n_layer = 1, .n_embd = 8, .n_head = 2, .context = 8};
  const Fixture f(config);
  // With 8 positions a text keeps its last 7 characters, so the ten digits are cut to the seven
  // from 四 on, which is the second text.
  auto whole = f.scorer->score("我", texts({"一二三四五六七八九十"}));
  auto tail = f.scorer->score("我", texts({"四五六七八九十"}));
  ASSERT_TRUE(whole && tail);
  EXPECT_NEAR((*whole)[0], (*tail)[0], 1e-6);
}

TEST(NeuralScorerScore, ALongContextKeepsOnlyWhatFitsBesideTheLongestText) {
  const ModelConfig config{.vocab_size = 23, .n_layer = 2, .n_embd = 8, .n_head = 2, .context = 8};
  const Fixture f(config);
  const std::string context = "一二三四五六七八九"; // n = 10 with the boundary
  const std::vector<std::uint32_t> ctx = [&] {
    std::vector<std::uint32_t> ids = {kBoundaryId};
    for (std::uint32_t id : f.ids(context)) {
      ids.push_back(id);
    }
    return ids;
  }();
  // G is the longest text plus one: 今天好 has 3 characters, so G is 4. Of the 8 positions, 4 are
  // left for the prefix, which takes ids 5 to 8 of the context; id 9 is fed with the texts.
  const std::vector<std::string> candidates = texts({"吃饭", "今天好", "好"}); // G = 4
  auto scores = f.scorer->score(context, candidates);
  ASSERT_TRUE(scores.has_value()) << to_string(scores.error());
  const std::vector<std::uint32_t> prefix(ctx.begin() + 5, ctx.begin() + 9); // s = 9 - 4
  EXPECT_EQ(f.scorer->cached_prefix_ids(), prefix);
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    EXPECT_NEAR((*scores)[k], f.reference.score(prefix, ctx[9], f.ids(candidates[k])), 1e-4);
  }

  // The same call again reuses the prefix; a longer text moves the window and runs it anew.
  const std::uint64_t runs = f.scorer->prefix_runs();
  auto again = f.scorer->score(context, candidates);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *scores);
  EXPECT_EQ(f.scorer->prefix_runs(), runs);
  // 今天很好 raises G to 5 and leaves 3 positions, so the prefix now starts at id 6. The cache holds
  // another list of ids and cannot be reused, hence one more run.
  auto longer = f.scorer->score(context, texts({"吃饭", "今天很好"})); // G = 5
  ASSERT_TRUE(longer.has_value());
  EXPECT_EQ(f.scorer->cached_prefix_ids(),
            std::vector<std::uint32_t>(ctx.begin() + 6, ctx.begin() + 9));
  EXPECT_EQ(f.scorer->prefix_runs(), runs + 1);
}

TEST(NeuralScorerScore, WhileTheContextFitsATextsScoreIgnoresTheOthers) {
  const Fixture f;
  auto alone = f.scorer->score("今天", texts({"很好"}));
  // The longest text has 6 characters, far from filling 32 positions beside the context. The
  // prefix is therefore the same in both calls; in a tight window, a longer neighbour would
  // shorten it and change the score.
  auto among = f.scorer->score("今天", texts({"一二三四五六", "很好", "好"}));
  ASSERT_TRUE(alone && among);
  EXPECT_NEAR((*among)[1], (*alone)[0], 1e-5);
}

TEST(NeuralScorerScore, AnUnknownCharacterIsScoredAsTheUnknownId) {
  const Fixture f;
  auto unknown = f.scorer->score("我", texts({"X吃", "Y吃", "z"}));
  ASSERT_TRUE(unknown.has_value());
  // X and Y both become the unknown id, so the two inputs are identical and the scores must be
  // exactly equal.
  EXPECT_EQ((*unknown)[0], (*unknown)[1]);
  const std::vector<std::uint32_t> prefix = {kBoundaryId};
  EXPECT_NEAR((*unknown)[0],
              f.reference.score(prefix, f.ids("我")[0], {kUnknownId, f.ids("吃")[0]}), 1e-4);
  EXPECT_NEAR((*unknown)[2], f.reference.score(prefix, f.ids("我")[0], {kUnknownId}), 1e-4);
}

TEST(NeuralScorerScore, HalfPrecisionScoresStayCloseToFullPrecision) {
  auto tensors = tiny::decoder_tensors(kConfig, tiny::Fill::Random, 21, 0.5, "F16");
  const auto tokens = tiny::tokens_for(kCharacters);
  const auto half = tiny::make_scorer(kConfig, tokens, tensors, Dtype::F16);
  const auto full = tiny::make_scorer(kConfig, tokens, tensors, Dtype::F32);
  const std::vector<std::string> candidates = texts({"吃饭", "今天很好", "一二三"});
  auto from_half = half->score("我想", candidates);
  auto from_full = full->score("我想", candidates);
  ASSERT_TRUE(from_half && from_full);
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    // Allows 0.05 for each character. size() counts bytes and these characters take 3 each, so 吃饭
    // gives 0.05 * 6 / 3 = 0.1.
    EXPECT_NEAR((*from_half)[k], (*from_full)[k], 0.05 * candidates[k].size() / 3);
  }
}

TEST(NeuralScorerScoreTexts, ANonFiniteScoreFailsTheCallAndIsLogged) {
  auto tensors = tiny::decoder_tensors(kConfig, tiny::Fill::Random, 3);
  // A NaN in the bias of the final norm reaches every output, whatever the text.
  tiny::find_tensor(tensors, "ln_f.bias")->values[0] = std::numeric_limits<double>::quiet_NaN();
  const auto scorer = tiny::make_scorer(kConfig, tiny::tokens_for(kCharacters), tensors);
  auto scores = scorer->score("我", texts({"吃饭"}));
  ASSERT_FALSE(scores.has_value());
  EXPECT_EQ(to_string(scores.error()), "model error: a score is not finite");

  // The capture opens after the direct call, so the one warning counted belongs to score_texts.
  // That method turns the error into an empty list and a log line, so its caller sees no error
  // value.
  base::ScopedLogCapture logs;
  EXPECT_TRUE(scorer->score_texts("我", texts({"吃饭"})).empty());
  const auto warnings = logs->with_message("神经重打分失败，本次不用");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, base::LogLevel::Warn);
  EXPECT_EQ(warnings[0].target, "kestrune_neural::core_scorer");
  EXPECT_EQ(*warnings[0].field("error"), "model error: a score is not finite");
}

TEST(IntoSentenceScorer, TheBoxedScorerAnswersWithScoreTexts) {
  Fixture f;
  const std::vector<std::string> candidates = texts({"吃饭", "迟饭"});
  // Taken before the move below, which leaves the fixture without a scorer.
  const std::vector<double> direct = f.scorer->score_texts("我想", candidates);
  auto boxed = into_sentence_scorer(std::move(f.scorer));
  EXPECT_EQ(boxed->score("我想", candidates), direct);
}

TEST(EncodeCandidates, CutsEachTextToItsLastPositionsMinusOneIds) {
  const Vocab vocab = *parse_vocab_json(tiny::vocab_json(tiny::tokens_for(U"一二三")), "v");
  const std::vector<std::string> list = texts({"一二三一", "", "三"});
  using Ids = std::vector<std::vector<std::uint32_t>>;
  // The last argument is the number of positions, and one less is kept. A limit of 3 turns 3, 4,
  // 5, 3 into 5, 3, and a limit of 1 keeps nothing. Empty texts stay in the list, so results still
  // line up with the input.
  EXPECT_EQ(encode_candidates(list, vocab, 8), (Ids{{3, 4, 5, 3}, {}, {5}}));
  EXPECT_EQ(encode_candidates(list, vocab, 3), (Ids{{5, 3}, {}, {5}}));
  EXPECT_EQ(encode_candidates(list, vocab, 1), (Ids{{}, {}, {}}));
}

TEST(SumCandidateLogProbs, AddsOnlyEachCandidatesOwnPositions) {
  const std::vector<std::vector<std::uint32_t>> ids = {{7, 7}, {}, {5}};
  // Three rows of three, one row for each candidate. The first adds -1.5 and -0.25 to get -1.75
  // and skips the -9 in its padding; the second has no ids and skips its whole row; the third
  // takes only -2. The large padding values would show in the sum if one were added by mistake.
  const std::vector<float> rows = {-1.5f, -0.25f, -9.0f, -8.0f, -8.0f, -8.0f, -2.0f, -8.0f, -8.0f};
  const auto sums = sum_candidate_log_probs(ids, rows, 3);
  EXPECT_EQ(sums, (std::vector<double>{-1.75, 0.0, -2.0}));
  EXPECT_TRUE(std::signbit(sums[1]));
}

} // namespace kestrune::neural::neural_scorer_tests
