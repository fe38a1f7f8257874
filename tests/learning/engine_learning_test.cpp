// The engine and the frequency learner together, on a small dictionary without a language
// model: what a commit teaches shows in the next query as a user would see it.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrune/base/clock.h"
#include "kestrune/core/candidate/candidate_item.h"
#include "kestrune/core/engine/candidate_query.h"
#include "kestrune/core/engine/commit.h"
#include "kestrune/core/engine/engine.h"
#include "kestrune/core/engine/usage.h"
#include "kestrune/learning/frequency_learner.h"
#include "tests/learning/learning_engine.h"

namespace kestrune::learning {
namespace {

// 家 reads jia well ahead of 假, and no two of the characters make a word, so a whole sentence
// of them is learned as pairs of single characters.
constexpr std::string_view kEngineLearningDictionary = "我\two\t900\n"
                                                       "窝\two\t200\n"
                                                       "刚\tgang\t600\n"
                                                       "钢\tgang\t300\n"
                                                       "到\tdao\t700\n"
                                                       "道\tdao\t500\n"
                                                       "家\tjia\t800\n"
                                                       "加\tjia\t400\n"
                                                       "假\tjia\t300\n"
                                                       "好\thao\t900\n"
                                                       "号\thao\t100\n"
                                                       "的\tde\t900\n"
                                                       "得\tde\t100\n"
                                                       "你好\tni hao\t900\n"
                                                       "你\tni\t800\n"
                                                       "泥\tni\t200\n";

struct LearningEngine : testing::LearningEngine {
  LearningEngine() : testing::LearningEngine(kEngineLearningDictionary) {}
};

TEST(EngineLearning, ASentenceCommittedWholeKeepsItsWordsAfterOneLaterCharacterChoice) {
  // Without the sentence learned, the same pick leaves the sentence as it was.
  {
    LearningEngine e;
    ASSERT_EQ(e.first("wogangdaojia"), "我刚到家");
    e.commit("jia", "假");
    EXPECT_EQ(e.first("wogangdaojia"), "我刚到家");
  }
  LearningEngine e;
  e.commit("wogangdaojia", "我刚到家");
  e.commit("jia", "假");
  EXPECT_EQ(e.first("jia"), "假");                // the pick is learned...
  EXPECT_EQ(e.first("wogangdaojia"), "我刚到家"); // ...but not over the sentence's own pair
}

TEST(EngineLearning, DeletingASentenceForgetsWhatItsCommitsTaught) {
  LearningEngine e;
  e.commit("wo", "我");
  e.commit("haode", "好的"); // whole, after 我
  e.type("haode");           // in two pieces: learned as one commit of the whole, under its keys
  e.pick("好");
  e.pick("的");
  const core::PersonalNgram& table = e.learner->ngram();
  ASSERT_EQ(table.count("好", "的"), 1u); // the sentence's; the pieces' went into the whole
  ASSERT_EQ(table.count("的", "好的"), 2u);
  ASSERT_EQ(e.learner->input_choice_count("haode", "好的"), 1u);

  const std::vector<core::CandidateItem> candidates = e.type("haode");
  ASSERT_EQ(candidates.front().kind, core::CandidateKind::Sentence);
  ASSERT_EQ(candidates.front().text, "好的");
  EXPECT_EQ(core::remove_candidate(e.engine, candidates.front()),
            (core::Forgotten{.user_word = false, .learning = true}));
  EXPECT_EQ(table.count("好", "的"), 0u);
  EXPECT_EQ(table.count("的", "好的"), 0u);
  const std::string rows = table.to_tsv();
  EXPECT_EQ(rows.find("\t好\t的\t"), std::string::npos) << rows; // "我 好 的" is gone
  EXPECT_EQ(e.learner->input_choice_count("haode", "好的"), 0u);
  EXPECT_EQ(table.count("我", "好"), 1u); // the pair into the sentence is not its own
  for (const core::CommitRecord& record : e.engine.commit_records) {
    EXPECT_NE(record.text, "好的");
  }
  EXPECT_EQ(core::remove_candidate(e.engine, candidates.front()), core::Forgotten{});
}

TEST(EngineLearning, PiecesOfAWordChosenInPiecesMakeNoWordsOfTheirOwn) {
  LearningEngine e;
  for (int round = 0; round < 2; ++round) {
    e.commit_in_pieces("wogangdaojia", {"我", "刚", "到", "假"});
  }
  std::vector<std::string> words;
  for (const auto& [word, pinyin] : e.learner->user_words()) {
    words.push_back(word);
  }
  EXPECT_EQ(words, std::vector<std::string>{"我刚到假"}); // the second time, as a whole
  LearningEngine fresh;
  for (std::string_view keys : {"daojia", "jia", "wogang", "gangdao"}) {
    EXPECT_EQ(e.first(keys), fresh.first(keys)) << keys;
  }
  EXPECT_EQ(e.learner->ngram().count("到", "假"), 0u);

  const std::vector<core::CandidateItem> candidates = e.type("wogangdaojia");
  ASSERT_FALSE(candidates.empty());
  ASSERT_EQ(candidates.front().text, "我刚到假");
  EXPECT_TRUE(core::remove_candidate(e.engine, candidates.front()).user_word);
  EXPECT_TRUE(e.learner->user_words().empty());
  EXPECT_EQ(e.first("wogangdaojia"), "我刚到家");
}

TEST(EngineLearning, ADeletedWordIsNotMadeAgainByTheNextCommitOfItsPieces) {
  LearningEngine e;
  const auto pick_pieces = [&] {
    e.type("gangdao");
    e.pick("刚");
    e.pick("到");
    e.engine.clear_composition();
  };
  pick_pieces();
  pick_pieces();
  const std::vector<core::CandidateItem> candidates = e.type("gangdao");
  ASSERT_EQ(candidates.front().text, "刚到");
  EXPECT_EQ(core::remove_candidate(e.engine, candidates.front()),
            (core::Forgotten{.user_word = true, .learning = true}));
  EXPECT_EQ(e.learner->ngram().count("刚", "到"), 0u);

  pick_pieces();
  EXPECT_FALSE(e.learner->user_words().contains("刚到"));
  pick_pieces(); // learned anew as at first
  EXPECT_TRUE(e.learner->user_words().contains("刚到"));
}

TEST(EngineLearning, LettersCommittedInEnglishModeAreOfferedInEnglishModeOnly) {
  LearningEngine e;
  e.engine.english_mode = true;
  e.type("nihaonihaohello");
  ASSERT_EQ(e.engine.commit_raw_text(), "nihaonihaohello");
  EXPECT_THAT(core::candidate_texts(e.type("nihao"), 9), ::testing::Contains("nihaonihaohello"));

  e.engine.english_mode = false;
  for (std::string_view keys : {"nih", "nihao", "nihaoni"}) {
    EXPECT_THAT(core::candidate_texts(e.type(keys), 99),
                ::testing::Not(::testing::Contains("nihaonihaohello")))
        << keys;
  }
  // Committed as typed in pinyin input too, the letters are an English word there as well.
  e.type("nihaonihaohello");
  e.engine.commit_raw_text();
  EXPECT_THAT(core::candidate_texts(e.type("nihaonihaohello"), 9),
              ::testing::Contains("nihaonihaohello"));
}

} // namespace
} // namespace kestrune::learning
