// Text segmentation of committed Chinese text along the language model's best path.
#include "kestrune/core/sentence/text_segmentation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/core/sentence/scoring_fixtures.h"

namespace kestrune::core {
namespace {

using ::testing::ElementsAre;
using ::testing::Optional;
using SegmentRuns = std::vector<std::vector<std::string>>;

TEST(TextSegmentationTest, TextWithoutHanCharactersHasNoSegmentation) {
  test::TableLanguageModel model;
  model.unigram = {{"a", -1.0}, {"ひ", -1.0}};
  for (const char* text : {"", "abc 123", "ひらがな", "。，！", "々"}) {
    EXPECT_EQ(segment_text(text, model), std::nullopt) << text;
  }
}

TEST(TextSegmentationTest, FollowsTheBestPathOfTheModel) {
  test::TableLanguageModel model;
  model.unigram = {{"我", -3.0}, {"们", -4.0},   {"一", -3.0},
                   {"起", -3.0}, {"我们", -2.0}, {"一起", -7.0}};
  model.bigram = {{"我们 一起", -1.0}};
  EXPECT_THAT(segment_text("我们一起", model), Optional(SegmentRuns{{"我们", "一起"}}));
  // Without the pair 一起 costs more than 一 then 起.
  model.bigram.clear();
  EXPECT_THAT(segment_text("我们一起", model), Optional(SegmentRuns{{"我们", "一", "起"}}));
}

TEST(TextSegmentationTest, NonHanCharactersEndRunsAndAreDropped) {
  test::TableLanguageModel model;
  model.unigram = {{"你好", -1.0}, {"再见", -1.0}, {"豈", -1.0}, {"𠀀", -1.0}, {"龦", -1.0}};
  EXPECT_THAT(segment_text("你好。再见", model), Optional(SegmentRuns{{"你好"}, {"再见"}}));
  EXPECT_THAT(segment_text("。。你好，,再见!", model), Optional(SegmentRuns{{"你好"}, {"再见"}}));
  // Compatibility ideographs and the supplementary planes are Han; 々 and 〆 are not.
  EXPECT_THAT(segment_text("豈𠀀々龦", model), Optional(SegmentRuns{{"豈", "𠀀"}, {"龦"}}));
}

TEST(TextSegmentationTest, WordsTheModelDoesNotScoreAreNeverFormed) {
  test::TableLanguageModel model;
  model.unigram = {{"天", -2.0}};
  // 天气 is unknown: the run splits into characters, 气 at the fallback cost.
  EXPECT_THAT(segment_text("天气", model), Optional(SegmentRuns{{"天", "气"}}));

  // Seven characters are never one word, even when the model knows them.
  model.unigram = {{"一二三四五六七", 0.0}, {"一二三四五六", -1.0}, {"七", -1.0}};
  EXPECT_THAT(segment_text("一二三四五六七", model), Optional(SegmentRuns{{"一二三四五六", "七"}}));
}

TEST(TextSegmentationTest, ARunOfUnscoredCharactersCountsOnlyWithAnotherScoredRun) {
  test::TableLanguageModel model;
  EXPECT_EQ(segment_text("天气", model), std::nullopt);
  model.unigram = {{"好", -1.0}};
  // Single characters count as scored, and one scored run is enough for the whole text.
  EXPECT_THAT(segment_text("天气，好", model), Optional(SegmentRuns{{"天", "气"}, {"好"}}));
}

TEST(TextSegmentationTest, AmongEqualEndingsTheLastCreatedWins) {
  test::TableLanguageModel model;
  model.unigram = {{"甲", -1.0}, {"甲乙", -2.0}};
  model.bigram = {{"甲 乙", -1.0}};
  // 甲乙 (made from the start) and 甲 then 乙 (made later) both score -2.
  EXPECT_THAT(segment_text("甲乙", model), Optional(SegmentRuns{{"甲", "乙"}}));
}

TEST(TextSegmentationTest, InvalidUtf8IsReadAsReplacementCharacters) {
  test::TableLanguageModel model;
  model.unigram = {{"你", -1.0}, {"好", -1.0}};
  EXPECT_THAT(segment_text("你\xff好", model), Optional(SegmentRuns{{"你"}, {"好"}}));
}

} // namespace
} // namespace kestrune::core
