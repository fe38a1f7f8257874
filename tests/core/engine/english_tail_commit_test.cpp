// Committing a sentence that ends in an English word: the pinyin head's words and the English
// word are learned one after the other, and the English word joins the personal word list.
#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrune/core/engine/commit.h"
#include "kestrune/core/engine/english_candidates.h"
#include "tests/core/engine/english_threshold.h"
#include "tests/core/engine/query_fixture.h"

namespace kestrune::core {
namespace {

using test::QueryFixture;
using test::threshold_frequency;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// "nihaomean" also reads as ni hao me an, with 好么 a word of its own here (and the tail alone
// no word).
constexpr std::string_view kMeAn = "好么\thao me\t900\n";

struct TailFixture {
  QueryFixture f;

  explicit TailFixture(std::string_view english) {
    f.engine.english_words = *dictionary::parse_word_list(english);
    f.learner->user_words = *dictionary::parse_dictionary_tsv(kMeAn);
  }

  // The first candidate of the query for `keys` after it is committed.
  CandidateItem commit_first(std::string_view keys) {
    f.type(keys);
    const QueryResult result = f.query();
    EXPECT_FALSE(result.candidates.empty());
    if (result.candidates.empty()) {
      return {};
    }
    CandidateItem chosen = result.candidates.front();
    EXPECT_EQ(select_candidate(f.engine, chosen), chosen.text);
    return chosen;
  }
};

TEST(EnglishTailCommitTest, HeadWordsThenTheEnglishWordAreLearned) {
  const struct {
    std::string_view name;
    std::string_view english;
    std::string_view keys;
    std::string_view text;
    std::string_view word;
    std::string_view last_transition;
  } cases[] = {
      {"word as typed", "view\tview\t1\n", "nihaoview", "你好view", "view",
       "learner.record_transition(你好/-, view, 1)"},
      {"word as stored", "View\tview\t1\n", "nihaoview", "你好View", "View",
       "learner.record_transition(你好/-, View, 1)"},
      {"two-word head", "view\tview\t1\n", "womennihaoview", "我们你好view", "view",
       "learner.record_transition(你好/我们, view, 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TailFixture t(c.english);
    const CandidateItem chosen = t.commit_first(c.keys);
    ASSERT_EQ(chosen.kind, CandidateKind::Sentence);
    ASSERT_EQ(chosen.text, c.text);

    EXPECT_THAT(t.f.calls("learner.record_english_word"),
                ElementsAre("learner.record_english_word(" + std::string(c.word) + ")"));
    const std::vector<std::string> transitions = t.f.calls("learner.record_transition");
    ASSERT_FALSE(transitions.empty());
    EXPECT_EQ(transitions.back(), c.last_transition);
    // The whole input was covered, and the English word is the previous word now.
    EXPECT_TRUE(t.f.engine.composition.empty());
    ASSERT_TRUE(t.f.engine.commit_context.previous);
    EXPECT_EQ(t.f.engine.commit_context.previous->text, c.word);
    EXPECT_EQ(t.f.engine.commit_context.previous->syllables, std::vector<std::string>{"view"});
    ASSERT_FALSE(t.f.engine.commit_records.empty());
    EXPECT_EQ(t.f.engine.commit_records.back().transitions.back().word, c.word);
  }
}

TEST(EnglishTailCommitTest, EachReadingOfTheLettersIsLearnedAsItsOwnWords) {
  TailFixture probe("x\tx\t1\n");
  const double threshold = threshold_frequency(probe.f.engine, "nihaomean", 5);
  ASSERT_GT(threshold, 3001.0);
  const auto below = static_cast<std::uint32_t>(std::floor(threshold));
  const struct {
    std::uint32_t frequency;
    std::string_view text;
    std::vector<std::string> words;
    std::vector<std::string> english;
  } cases[] = {
      // The split wins only when strictly better: the head's words, then the English word.
      {below + 1, "你好mean", {"你好", "mean"}, {"learner.record_english_word(mean)"}},
      // Otherwise the letters are all pinyin, and so are the words learned.
      {below, "你好么安", {"你", "好么", "安"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frequency);
    TailFixture t("mean\tmean\t" + std::to_string(c.frequency) + "\n");
    const CandidateItem chosen = t.commit_first("nihaomean");
    ASSERT_EQ(chosen.text, c.text);
    EXPECT_THAT(t.f.calls("learner.record_english_word"), ElementsAreArray(c.english));
    std::vector<std::string> learned;
    for (const PendingTransition& transition : t.f.engine.commit_records.back().transitions) {
      learned.push_back(transition.word);
    }
    EXPECT_EQ(learned, c.words);
  }
}

} // namespace
} // namespace kestrune::core
