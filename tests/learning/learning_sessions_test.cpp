// Learning sessions on the sample dictionary (assets/sample/dict.tsv), typed into the engine
// as a user types them: what one pick, an erased slip, a name or a word chosen in pieces
// teaches shows where it was meant to, and leaves the common words and sentences the user did
// not commit as they were.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrune/core/candidate/candidate_item.h"
#include "kestrune/core/engine/usage.h"
#include "kestrune/learning/usage_stats.h"
#include "kestrune/learning/vocabulary_book.h"
#include "tests/core/sentence/scoring_fixtures.h"
#include "tests/learning/learning_engine.h"
#include "tests/learning/learning_test_support.h"

namespace kestrune::learning {
namespace learning_sessions_test {

const std::string& sample_dictionary() {
  static const std::string text = core::test::sample_dictionary_tsv();
  return text;
}

struct SampleEngine : testing::LearningEngine {
  SampleEngine() : testing::LearningEngine(sample_dictionary()) {}

  std::size_t place_of(std::string_view keys, std::string_view text) {
    const std::vector<std::string> texts = core::candidate_texts(type(keys), 99);
    return static_cast<std::size_t>(std::find(texts.begin(), texts.end(), text) - texts.begin());
  }

  // Deletes the first candidate of the keys, as the delete-candidate shortcut does.
  core::Forgotten delete_first(std::string_view keys, std::string_view expected_text) {
    const std::vector<core::CandidateItem> candidates = type(keys);
    EXPECT_FALSE(candidates.empty());
    if (candidates.empty()) {
      return {};
    }
    EXPECT_EQ(candidates.front().text, expected_text);
    return core::remove_candidate(engine, candidates.front());
  }
};

struct Commit {
  std::string_view keys;
  std::string_view text;
};

struct Probe {
  std::string_view keys;
  std::string_view first;
};

TEST(LearningSessions, OnePickOfARareCharacterComesSoonerWithoutGluingItToTheSentencesAfter) {
  struct Case {
    std::string_view name;
    std::vector<Commit> commits;
    std::vector<Probe> probes; // after a restart
  };
  const Case cases[] = {
      {"尼 once", {{"ni", "尼"}}, {{"nihao", "你好"}, {"nishi", "你是"}}},
      {"你 twice, then 尼", {{"ni", "你"}, {"ni", "你"}, {"ni", "尼"}}, {{"nihao", "你好"}}},
      {"号 once", {{"hao", "号"}}, {{"haode", "好的"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleEngine e;
    SampleEngine fresh;
    for (const Commit& commit : c.commits) {
      e.commit(commit.keys, commit.text);
    }
    e.restart();
    for (const Probe& probe : c.probes) {
      EXPECT_EQ(e.first(probe.keys), probe.first) << probe.keys;
    }
    const Commit& pick = c.commits.back();
    EXPECT_LT(e.place_of(pick.keys, pick.text), fresh.place_of(pick.keys, pick.text));
  }
}

TEST(LearningSessions, ASlipErasedWholeIsTakenBackByTheCommitThatCorrectsIt) {
  SampleEngine e;
  for (int round = 0; round < 3; ++round) {
    e.commit("ni", "尼");
    e.erase(1);
    e.commit("ni", "你");
  }
  e.restart();
  EXPECT_EQ(e.first("ni"), "你");
  EXPECT_EQ(e.first("nihao"), "你好");
  EXPECT_EQ(e.learner->choice_count("尼"), 0u);
  EXPECT_EQ(e.learner->input_choice_count("ni", "尼"), 0u);
  EXPECT_EQ(e.learner->ngram().word_total("尼"), 0u);
  // The correction followed what came before the slip, not the slip.
  EXPECT_EQ(e.learner->ngram().count("尼", "你"), 0u);
  EXPECT_EQ(e.learner->choice_count("你"), 3u);
}

TEST(LearningSessions, TextErasedOnlyInPartKeepsWhatItTaught) {
  SampleEngine e;
  e.commit("shoudao", "受到");
  e.erase(1);
  e.commit("shoudao", "收到");
  EXPECT_EQ(e.learner->choice_count("受到"), 1u);
  EXPECT_EQ(e.learner->input_choice_count("shoudao", "受到"), 1u);
  EXPECT_EQ(e.learner->ngram().count("受到", "收到"), 2u); // what is left of it came before
}

TEST(LearningSessions, AnErasedCommitIsNotTheContextOfTheNext) {
  SampleEngine e;
  for (int round = 0; round < 3; ++round) {
    e.commit("haode", "好的");
    e.erase(2);
    e.commit("xiexie", "谢谢");
    e.restart();
  }
  EXPECT_EQ(e.learner->ngram().count("好的", "谢谢"), 0u);
  EXPECT_EQ(e.learner->ngram().count(std::nullopt, "谢谢"), 6u);
  EXPECT_TRUE(e.learner->user_words().empty());
}

TEST(LearningSessions, AnErasureAfterTheCaretMovedTakesNothingBack) {
  SampleEngine e;
  e.commit("ni", "尼");
  e.engine.note_caret_moved();
  e.erase(1); // erases some other character of the application
  e.commit("ni", "你");
  EXPECT_EQ(e.learner->choice_count("尼"), 1u);
  EXPECT_EQ(e.learner->choice_count("你"), 1u);
}

TEST(LearningSessions, DeletingASentenceThatLearningPutFirstForgetsWhatPutItThere) {
  SampleEngine e;
  for (int round = 0; round < 2; ++round) {
    e.commit("ni", "尼");
    e.commit("hao", "号"); // after 尼
  }
  e.restart();
  const std::vector<core::CandidateItem> candidates = e.type("nihao");
  ASSERT_FALSE(candidates.empty());
  ASSERT_EQ(candidates.front().text, "尼号");
  ASSERT_EQ(candidates.front().kind, core::CandidateKind::Sentence);

  EXPECT_EQ(core::remove_candidate(e.engine, candidates.front()),
            (core::Forgotten{.user_word = false, .learning = true}));
  EXPECT_EQ(e.first("nihao"), "你好");
  EXPECT_EQ(e.learner->ngram().count("尼", "号"), 0u);
  // The picks of each word were commits of their own, which the user did not delete.
  EXPECT_EQ(e.first("ni"), "尼");
  EXPECT_EQ(e.first("hao"), "号");
  for (std::string_view word : {"尼", "号"}) {
    EXPECT_EQ(e.learner->choice_count(word), 2u) << word;
  }
}

TEST(LearningSessions, AWordChosenInPiecesIsLearnedWholeAndItsPiecesBeatNoCommonWord) {
  struct Case {
    std::string_view keys;
    std::vector<std::string_view> pieces;
    // The same first candidate as before the session. (The sample dictionary has no word for
    // liu yang, where the learned word extending it rightly comes first.)
    std::vector<std::string_view> probes;
  };
  const Case cases[] = {
      {"tazhaolei", {"他", "找", "磊"}, {"zhaolei", "lei", "zhao", "tazhao"}},
      {"liuyangshuo", {"刘", "洋", "说"}, {"yangshuo", "yangzi", "yang", "liu"}},
      {"baoyouma", {"包", "邮", "吗"}, {"youma", "baoma", "you", "baoyou"}},
  };
  SampleEngine fresh;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    SampleEngine e;
    for (int round = 0; round < 3; ++round) {
      e.commit_in_pieces(c.keys, c.pieces);
    }
    e.restart();
    std::string whole;
    for (std::string_view piece : c.pieces) {
      whole += piece;
    }
    std::vector<std::string> words;
    for (const auto& [word, pinyin] : e.learner->user_words()) {
      words.push_back(word);
    }
    EXPECT_EQ(words, std::vector<std::string>{whole});
    EXPECT_EQ(e.first(c.keys), whole);
    for (std::string_view probe : c.probes) {
      EXPECT_EQ(e.first(probe), fresh.first(probe)) << probe;
    }
  }
}

TEST(LearningSessions, ACommitErasedWholeIsTakenBackWhateverComesNext) {
  struct Case {
    std::string_view name;
    std::string_view keys;
    std::string_view slip;
    std::function<void(SampleEngine&)> then;
  };
  const Case cases[] = {
      {"longer keys", "ni", "尼", [](SampleEngine& e) { e.commit("nihao", "你好"); }},
      {"other keys", "ta", "她", [](SampleEngine& e) { e.commit("tamen", "他们"); }},
      {"nothing after", "ta", "她", [](SampleEngine&) {}},
      {"the caret moved", "ta", "她", [](SampleEngine& e) { e.engine.note_caret_moved(); }},
      {"another session", "ta", "她", [](SampleEngine& e) { e.restart(); }},
  };
  SampleEngine fresh;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleEngine e;
    e.commit(c.keys, c.slip);
    e.erase(1);
    c.then(e);
    e.restart();
    EXPECT_EQ(e.first(c.keys), fresh.first(c.keys));
    EXPECT_EQ(e.learner->choice_count(c.slip), 0u);
    EXPECT_EQ(e.learner->input_choice_count(c.keys, c.slip), 0u);
    EXPECT_EQ(e.learner->ngram().word_total(c.slip), 0u);
  }
}

TEST(LearningSessions, ACommitErasedAndTypedAgainTheSameCountsOnce) {
  SampleEngine e;
  auto owned_usage = std::make_unique<UsageStats>(e.clock);
  auto owned_book = std::make_unique<VocabularyBook>(e.clock);
  UsageStats& usage = *owned_usage;
  VocabularyBook& book = *owned_book;
  e.engine = std::move(e.engine)
                 .with_usage_sink(std::move(owned_usage))
                 .with_vocabulary_tracker(std::move(owned_book));
  const auto commit_with_gloss = [&] {
    std::vector<core::CandidateItem> candidates = e.type("ni");
    const auto ni = std::find_if(candidates.begin(), candidates.end(),
                                 [](const core::CandidateItem& c) { return c.text == "尼"; });
    ASSERT_NE(ni, candidates.end());
    ni->translation =
        core::Translation{.language = core::Language::English, .senses = {{.text = "nun"}}};
    e.engine.shown_glosses = {{.language = core::Language::English, .word = "nun"},
                              {.language = core::Language::English, .word = "you"}};
    core::select_candidate(e.engine, *ni);
    e.engine.clear_composition();
  };

  commit_with_gloss();
  e.erase(1);
  EXPECT_TRUE(usage.days().empty());
  EXPECT_TRUE(book.entries().empty());
  EXPECT_EQ(e.learner->choice_count("尼"), 0u);

  commit_with_gloss();
  ASSERT_EQ(usage.days().size(), 1u);
  EXPECT_EQ(usage.days().begin()->second,
            (core::UsageCounts{.hanzi = 1, .zh_words = 1, .commits = 1}));
  ASSERT_EQ(book.entries().size(), 2u);
  const VocabularyRecord& nun = book.entries().begin()->second;
  EXPECT_EQ(nun.times_seen, 1u);
  EXPECT_EQ(nun.commits, 1u);
  EXPECT_EQ(e.learner->choice_count("尼"), 1u);
  EXPECT_EQ(e.learner->input_choice_count("ni", "尼"), 1u);
}

TEST(LearningSessions, AUserWordMadeByTheSecondRunIsTakenBackIfItIsErased) {
  SampleEngine e;
  e.commit_in_pieces("tamenshuo", {"她们", "说"});
  e.commit_in_pieces("tamenshuo", {"她们", "说"});
  ASSERT_TRUE(e.learner->user_words().contains("她们说"));
  e.erase(3);
  EXPECT_FALSE(e.learner->user_words().contains("她们说"));
  EXPECT_EQ(e.learner->input_choice_count("tamenshuo", "她们说"), 1u);
}

TEST(LearningSessions, ACompositionChosenInManyPiecesIsErasedWhole) {
  SampleEngine e;
  e.commit_in_pieces("wogenzhouwanqingyiqiqu", {"我跟", "周", "婉", "清", "一起去"});
  e.erase(8);
  EXPECT_EQ(e.learner->personal_ngram(), nullptr);
  EXPECT_TRUE(e.learner->choice_counts().empty());
  EXPECT_TRUE(e.learner->input_choices().empty());
}

TEST(LearningSessions, APickInsideALongCompositionTeachesItsNeighboursNotItsSyllable) {
  struct Case {
    std::string_view keys;
    std::vector<std::string_view> pieces;
    std::vector<std::string_view> probes;
    std::pair<std::string_view, std::string_view> pair; // a pair that stays learned
  };
  const Case cases[] = {
      {"zhaoleiyijingzoule", {"赵", "磊", "已经走了"}, {"lei", "zhao"}, {"赵", "磊"}},
      {"wangfangmingtianlai", {"王", "芳", "明天来"}, {"fang", "wang"}, {"王", "芳"}},
      {"wogenzhouwanqingyiqiqu",
       {"我跟", "周", "婉", "清", "一起去"},
       {"wan", "qing", "zhou"},
       {"婉", "清"}},
  };
  SampleEngine fresh;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    SampleEngine e;
    e.commit_in_pieces(c.keys, c.pieces);
    e.restart();
    for (std::string_view probe : c.probes) {
      EXPECT_EQ(core::candidate_texts(e.type(probe), 9),
                core::candidate_texts(fresh.type(probe), 9))
          << probe;
    }
    EXPECT_GT(e.learner->ngram().count(c.pair.first, c.pair.second), 0u);
    std::string whole;
    for (std::string_view piece : c.pieces) {
      whole += piece;
    }
    const std::string again = e.first(c.keys);
    EXPECT_TRUE(again == whole || again == fresh.first(c.keys)) << again;
  }
}

TEST(LearningSessions, DeletingASentenceForgetsOnlyWhatCommittingItTaught) {
  struct Case {
    std::string_view keys;
    std::string_view sentence;
  };
  const Case cases[] = {
      {"tajintianqingjiale", "他今天请假了"},
      {"tazaixiewendang", "他在写文档"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    SampleEngine e;
    for (int round = 0; round < 3; ++round) {
      e.commit("ta", "他");
    }
    // Never committed: there is nothing of it to forget, and the picks of 他 stay.
    EXPECT_EQ(e.delete_first(c.keys, c.sentence), core::Forgotten{});
    EXPECT_EQ(e.learner->choice_count("他"), 3u);
    EXPECT_EQ(e.learner->input_choice_count("ta", "他"), 3u);
    EXPECT_EQ(e.learner->ngram().count(std::nullopt, "他"), 2u);
  }
}

// A sentence that other commits' pairs put first was never committed itself: deleting it
// forgets nothing of theirs.
TEST(LearningSessions, DeletingASentenceNeverCommittedKeepsThePairsOfOtherCommits) {
  SampleEngine e;
  e.commit_in_pieces("wozaixiebaogao", {"我在", "写报告"});
  e.restart();
  ASSERT_EQ(e.first("wozaixiebaogao"), "我在写报告");
  const std::uint32_t pair = e.learner->ngram().count("我在", "写");
  ASSERT_GT(pair, 0u);
  EXPECT_EQ(e.delete_first("wozaixiewendang", "我在写文档"), core::Forgotten{});
  EXPECT_EQ(e.learner->ngram().count("我在", "写"), pair);
  e.restart();
  EXPECT_EQ(e.first("wozaixiebaogao"), "我在写报告");
  // Committed, the same sentence is forgotten with its pairs.
  e.commit("wozaixiewendang", "我在写文档");
  EXPECT_EQ(e.delete_first("wozaixiewendang", "我在写文档"),
            (core::Forgotten{.user_word = false, .learning = true}));
  EXPECT_EQ(e.learner->ngram().count("写", "文档"), 0u);
}

// Other commits' pairs may chain through a sentence never committed (我在 写 of 我在写报告, 写
// 文档 of 明天写文档, through 我在写文档): deleting it forgets nothing. Committed whole, it takes
// back what its own commit taught, and the same pairs learned from the other commits stay.
TEST(LearningSessions, DeletingASentenceForgetsOnlyWhatItsOwnCommitsTaught) {
  SampleEngine e;
  for (int round = 0; round < 3; ++round) {
    e.commit_in_pieces("wozaixiebaogao", {"我在", "写报告"});
  }
  e.commit_in_pieces("mingtianxiewendang", {"明天", "写", "文档"});
  e.restart();
  const std::string rows = e.learner->ngram().to_tsv();
  ASSERT_GT(e.learner->ngram().count("我在", "写"), 0u) << rows;
  ASSERT_GT(e.learner->ngram().count("写", "文档"), 0u) << rows;
  EXPECT_EQ(e.delete_first("wozaixiewendang", "我在写文档"), core::Forgotten{});
  EXPECT_EQ(e.learner->ngram().to_tsv(), rows);
  EXPECT_EQ(e.first("wozaixiebaogao"), "我在写报告");

  e.commit("wozaixiewendang", "我在写文档");
  e.restart();
  EXPECT_EQ(e.delete_first("wozaixiewendang", "我在写文档"),
            (core::Forgotten{.user_word = false, .learning = true}));
  const core::PersonalNgram& table = e.learner->ngram();
  for (const auto& [previous, word] : {std::pair{"我在", "写"}, std::pair{"写", "文档"}}) {
    EXPECT_EQ(table.count(previous, word),
              core::PersonalNgram::from_tsv(rows).table.count(previous, word))
        << previous << " " << word;
  }
  EXPECT_FALSE(e.learner->sentences().contains("我在写文档"));
  EXPECT_EQ(e.delete_first("wozaixiewendang", "我在写文档"), core::Forgotten{});
  EXPECT_EQ(e.first("wozaixiebaogao"), "我在写报告");
}

TEST(LearningSessions, WhatTheUserChoseForTheWholeKeysGoesBeforeTheSentence) {
  struct Case {
    std::string_view keys;
    std::vector<std::string_view> pieces;
    std::string_view sentence; // what the sentence builder makes of the keys on its own
  };
  const Case cases[] = {
      {"tamenshuo", {"她们", "说"}, "他们说"},
      {"nihaoma", {"你好", "马"}, "你好吗"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    SampleEngine e;
    // A model that likes the sentence's words after each other, as the installed one does.
    auto model = std::make_unique<core::test::TableLanguageModel>();
    model->bigram = {{"<s> 他们", -2.0}, {"他们 说", -1.0}, {"<s> 你好", -2.0}, {"你好 吗", -1.0}};
    e.engine = std::move(e.engine).with_ngram_model(std::move(model));
    ASSERT_EQ(e.first(c.keys), c.sentence);
    for (int round = 0; round < 2; ++round) {
      e.commit_in_pieces(c.keys, c.pieces);
    }
    e.restart();
    std::string whole;
    for (std::string_view piece : c.pieces) {
      whole += piece;
    }
    EXPECT_EQ(e.first(c.keys), whole);
  }
}

// The whole sentence picked later over the word chosen for the keys counts for them too: what
// the user chose most, and at a tie the later choice, comes first.
TEST(LearningSessions, ASentenceTakenOverTheChoiceOfTheKeysCountsAgainstIt) {
  SampleEngine e;
  auto model = std::make_unique<core::test::TableLanguageModel>();
  model->bigram = {{"<s> 他们", -2.0}, {"他们 说", -1.0}};
  e.engine = std::move(e.engine).with_ngram_model(std::move(model));
  for (int round = 0; round < 2; ++round) {
    e.commit_in_pieces("tamenshuo", {"她们", "说"});
  }
  ASSERT_EQ(e.first("tamenshuo"), "她们说");
  ASSERT_EQ(e.place_of("tamenshuo", "他们说"), 1u);
  e.commit("tamenshuo", "他们说");
  e.restart();
  EXPECT_EQ(e.first("tamenshuo"), "她们说");
  e.commit("tamenshuo", "他们说");
  e.restart();
  EXPECT_EQ(e.first("tamenshuo"), "他们说");
  EXPECT_EQ(e.learner->input_choice_count("tamenshuo", "他们说"), 2u);
  // Taken first, it is not counted again; erased, it is taken back.
  e.commit("tamenshuo", "他们说");
  EXPECT_EQ(e.learner->input_choice_count("tamenshuo", "他们说"), 2u);
  e.commit("tamenshuo", "她们说");
  e.commit("tamenshuo", "他们说");
  e.erase(3);
  EXPECT_EQ(e.learner->input_choice_count("tamenshuo", "他们说"), 2u);
}

TEST(LearningSessions, AWordPickedThreeTimesForItsKeysLeadsInsideSentences) {
  SampleEngine fresh;
  ASSERT_EQ(fresh.first("wodetongshi"), "我的同时");
  for (const int picks : {1, 3}) {
    SCOPED_TRACE(picks);
    SampleEngine e;
    for (int round = 0; round < picks; ++round) {
      e.commit("tongshi", "同事");
    }
    e.restart();
    EXPECT_EQ(e.first("wodetongshi"), picks == 1 ? "我的同时" : "我的同事");
  }
}

// The installed model's scores of the words and pairs the sentences below are made of: ln of
// 0.2 × the word's share + 0.8 × the pair's share of what follows the previous word, so that a
// pair the model never saw scores about ln 0.2 below the word alone.
std::unique_ptr<core::test::TableLanguageModel> installed_model_excerpt() {
  auto model = std::make_unique<core::test::TableLanguageModel>();
  model->unknown_outside_tables = true; // names are not in it
  model->unigram = {
      {"我", -4.83},   {"的", -3.25},    {"我的", -7.29},  {"我们", -5.94},  {"同时", -7.8},
      {"同事", -9.45}, {"出发", -9.79},  {"在此", -10.18}, {"再次", -9.12},  {"两件", -11.7},
      {"事", -7.68},   {"做", -6.86},    {"再", -6.98},    {"在", -4.58},    {"再见", -10.79},
      {"建", -8.85},   {"见", -7.48},    {"在家", -9.83},  {"家", -7.6},     {"加", -8.1},
      {"我在", -8.84}, {"两", -7.87},    {"件", -9.25},    {"时", -6.28},    {"同", -7.95},
      {"他", -5.52},   {"是", -4.57},    {"这个", -6.33},  {"很多", -7.58},  {"明天", -8.38},
      {"晚上", -8.61}, {"九点", -11.78}, {"酒店", -9.18},  {"经理", -9.54},  {"经历", -8.97},
      {"同意", -9.21}, {"了", -4.26},    {"住", -8.16},    {"住在", -10.60}, {"很", -6.42},
      {"非常", -7.78}, {"流畅", -11.57}, {"夜色", -11.65}, {"沉沉", -12.04}, {"和", -5.02},
      {"说", -5.90},   {"刘", -8.51},    {"畅", -11.50},   {"陈", -8.52},    {"晨", -10.40},
  };
  model->bigram = {
      {"<s> 我", -3.72},     {"<s> 我们", -5.42},   {"<s> 再", -6.40},     {"<s> 在", -4.57},
      {"<s> 再见", -11.19},  {"<s> 两件", -13.31},  {"<s> 在此", -11.79},  {"<s> 再次", -9.50},
      {"<s> 我在", -10.45},  {"我 的", -4.25},      {"的 同时", -7.11},    {"的 同事", -10.11},
      {"我的 同时", -8.80},  {"我的 同事", -11.06}, {"我们 同时", -7.79},  {"我们 同事", -11.06},
      {"同时 出发", -11.40}, {"同事 出发", -11.40}, {"在此 同时", -6.48},  {"在此 同事", -11.06},
      {"再次 同时", -9.41},  {"再次 同事", -11.06}, {"两件 事", -2.80},    {"事 同时", -9.41},
      {"事 同事", -11.06},   {"同时 做", -7.31},    {"同事 做", -6.72},    {"再 建", -5.86},
      {"在 建", -10.46},     {"再 见", -9.09},      {"我 在家", -11.44},   {"我 再", -6.47},
      {"我 在", -5.01},      {"在 家", -9.06},      {"再 加", -6.29},      {"再 家", -9.21},
      {"在 加", -9.07},      {"我在 家", -9.21},    {"我在 加", -9.71},    {"<s> 他", -4.83},
      {"他 是", -4.24},      {"是 我", -5.33},      {"我 同事", -10.69},   {"我 同时", -9.41},
      {"<s> 这个", -6.55},   {"这个 同事", -11.06}, {"这个 同时", -9.41},  {"<s> 很多", -7.89},
      {"很多 同事", -11.06}, {"很多 同时", -9.41},  {"<s> 明天", -9.14},   {"明天 九点", -13.39},
      {"明天 酒店", -10.79}, {"<s> 晚上", -8.90},   {"晚上 九点", -13.39}, {"晚上 酒店", -10.79},
      {"<s> 住", -9.77},     {"住 在", -2.20},      {"<s> 住在", -12.21},  {"在 酒店", -10.68},
      {"在 九点", -13.39},   {"住在 酒店", -10.79}, {"住在 九点", -13.39}, {"<s> 经理", -10.80},
      {"<s> 经历", -9.30},   {"经理 同意", -10.82}, {"经历 同意", -10.82}, {"同意 了", -3.17},
      {"<s> 很", -6.50},     {"很 流畅", -13.18},   {"<s> 非常", -9.27},   {"非常 流畅", -13.18},
      {"<s> 夜色", -13.26},  {"夜色 沉沉", -13.65}, {"<s> 流畅", -13.18},  {"<s> 沉沉", -13.65},
      {"我 和", -5.78},      {"和 流畅", -11.10},   {"和 刘", -9.66},      {"<s> 刘", -10.09},
      {"刘 畅", -13.11},     {"<s> 陈", -10.07},    {"陈 晨", -12.01},
  };
  return model;
}

// Three picks of a word make it likelier inside sentences where the context allows it, not
// where the context plainly wants its homophone or where another word holds its keys.
TEST(LearningSessions, AWordPickedThreeTimesLeadsWhereTheContextAllowsIt) {
  struct Case {
    std::string_view keys;
    std::string_view picked;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {"tongshi",
       "同事",
       {{"wodetongshi", "我的同事"},
        {"womentongshichufa", "我们同时出发"},
        {"zaicitongshi", "在此同时"},
        {"liangjianshitongshizuo", "两件事同时做"}}},
      {"zai", "再", {{"zaijian", "再见"}, {"wozaijia", "我在家"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picked);
    SampleEngine fresh;
    fresh.engine = std::move(fresh.engine).with_ngram_model(installed_model_excerpt());
    SampleEngine e;
    e.engine = std::move(e.engine).with_ngram_model(installed_model_excerpt());
    for (int round = 0; round < 3; ++round) {
      e.commit(c.keys, c.picked);
    }
    e.restart();
    for (std::size_t n = 0; n < c.probes.size(); ++n) {
      const Probe& probe = c.probes[n];
      // What the lead is for: a fresh folder gives 我的同时.
      EXPECT_EQ(fresh.first(probe.keys), n == 0 && c.picked == "同事" ? "我的同时" : probe.first)
          << "fresh " << probe.keys;
      EXPECT_EQ(e.first(probe.keys), probe.first) << probe.keys;
    }
  }
}

// Keys picked three times in these pieces (one piece: a word), on the installed model's
// excerpt, then the first candidates of the probes after a restart.
struct PicksAndProbes {
  std::string_view keys;
  std::vector<std::string_view> pieces;
  std::vector<Probe> probes;
};

void expect_after_three_picks(const PicksAndProbes& c) {
  SCOPED_TRACE(c.keys);
  SampleEngine e;
  e.engine = std::move(e.engine).with_ngram_model(installed_model_excerpt());
  for (int round = 0; round < 3; ++round) {
    e.commit_in_pieces(c.keys, c.pieces);
  }
  e.restart();
  for (const Probe& probe : c.probes) {
    EXPECT_EQ(e.first(probe.keys), probe.first) << probe.keys;
  }
}

// Where the model has seen neither the picked word nor the piece after the previous word (这个
// 同事 and 这个 同时 alike), the three picks are what there is to go by, and the word leads;
// where it has seen the piece there and not the word (在 酒店), the model's sentence stays.
TEST(LearningSessions, AWordPickedThreeTimesLeadsWhereTheContextSaysNothingAgainstIt) {
  const PicksAndProbes cases[] = {
      {"tongshi",
       {"同事"},
       {{"tashiwotongshi", "他是我同事"},
        {"zhegetongshi", "这个同事"},
        {"henduotongshi", "很多同事"},
        {"womentongshichufa", "我们同时出发"},
        {"zaicitongshi", "在此同时"},
        {"liangjianshitongshizuo", "两件事同时做"}}},
      {"jiudian",
       {"九点"},
       {{"mingtianjiudian", "明天九点"},
        {"wanshangjiudian", "晚上九点"},
        {"zhuzaijiudian", "住在酒店"}}},
      {"jingli", {"经理"}, {{"jinglitongyile", "经理同意了"}}},
  };
  for (const PicksAndProbes& c : cases) {
    expect_after_three_picks(c);
  }
}

// A name picked in pieces goes where a name goes (typed alone, first, after 和, before 说),
// not in place of an everyday word after a word it goes with.
TEST(LearningSessions, ANamePickedInPiecesLeavesTheEverydayWordItSoundsLike) {
  const PicksAndProbes cases[] = {
      {"liuchang",
       {"刘", "畅"},
       {{"liuchang", "刘畅"},
        {"henliuchang", "很流畅"},
        {"feichangliuchang", "非常流畅"},
        {"woheliuchang", "我和刘畅"},
        {"liuchangshuo", "刘畅说"}}},
      {"chenchen", {"陈", "晨"}, {{"chenchen", "陈晨"}, {"yesechenchen", "夜色沉沉"}}},
  };
  for (const PicksAndProbes& c : cases) {
    expect_after_three_picks(c);
  }
}

// The lead goes to what the user chose most for the keys: later picks of the homophone take it
// back.
TEST(LearningSessions, LaterPicksOfTheHomophoneTakeTheLeadBack) {
  SampleEngine e;
  for (int round = 0; round < 3; ++round) {
    e.commit("tongshi", "同事");
  }
  ASSERT_EQ(e.first("wodetongshi"), "我的同事");
  for (int round = 0; round < 3; ++round) {
    e.commit("tongshi", "同时");
  }
  e.restart();
  // Three against three: the later habit is as strong, and the sentence is the model's again.
  EXPECT_EQ(e.first("wodetongshi"), "我的同时");
  for (int round = 0; round < 2; ++round) {
    e.commit("tongshi", "同时");
  }
  e.restart();
  EXPECT_EQ(e.first("tongshi"), "同时");
  EXPECT_EQ(e.first("wodetongshi"), "我的同时");
  for (int round = 0; round < 3; ++round) {
    e.commit("tongshi", "同事");
  }
  e.restart();
  EXPECT_EQ(e.first("wodetongshi"), "我的同事"); // six against five
}

// A sentence that three picks of a word put first can be deleted: the keys get the sentence
// back as it is without the picks, and the word keeps its picks for its own keys.
TEST(LearningSessions, DeletingASentenceThePicksPutFirstTakesTheLeadFromItsKeys) {
  SampleEngine e;
  for (int round = 0; round < 3; ++round) {
    e.commit("tongshi", "同事");
  }
  e.restart();
  ASSERT_EQ(e.first("wodetongshi"), "我的同事");
  EXPECT_EQ(e.delete_first("wodetongshi", "我的同事"),
            (core::Forgotten{.user_word = false, .learning = true}));
  EXPECT_EQ(e.first("wodetongshi"), "我的同时");
  e.restart();
  EXPECT_EQ(e.first("wodetongshi"), "我的同时");
  EXPECT_EQ(e.first("tongshi"), "同事");
  EXPECT_EQ(e.learner->input_choice_count("tongshi", "同事"), 3u);
  EXPECT_EQ(e.first("nidetongshi"), "你的同事"); // other keys keep the lead
  // Deleting what is now shown has nothing left to take.
  EXPECT_EQ(e.delete_first("wodetongshi", "我的同时"), core::Forgotten{});
  // Chosen again for these keys, in pieces, the sentence leads again.
  e.commit_in_pieces("wodetongshi", {"我的", "同事"});
  e.restart();
  EXPECT_EQ(e.first("wodetongshi"), "我的同事");
}

// A sentence both committed and put first by three picks loses both when deleted: its pairs
// and the lead for its keys.
TEST(LearningSessions, DeletingACommittedSentenceThePicksPutFirstTakesTheLeadToo) {
  SampleEngine e;
  for (int round = 0; round < 3; ++round) {
    e.commit("tongshi", "同事");
  }
  e.commit("wodetongshi", "我的同事");
  e.restart();
  ASSERT_EQ(e.first("wodetongshi"), "我的同事");
  EXPECT_EQ(e.delete_first("wodetongshi", "我的同事"),
            (core::Forgotten{.user_word = false, .learning = true}));
  e.restart();
  EXPECT_EQ(e.first("wodetongshi"), "我的同时");
  EXPECT_EQ(e.first("tongshi"), "同事");
}

TEST(LearningSessions, AnErasedPickNoLongerLeadsTheSentencesTypedBeforeIt) {
  SampleEngine e;
  for (int round = 0; round < 3; ++round) {
    e.commit("tongshi", "同事");
  }
  ASSERT_EQ(e.first("wodetongshi"), "我的同事");
  e.engine.clear_composition(); // Escape, then Backspace erases the third 同事
  e.erase(2);
  EXPECT_EQ(e.first("wodetongshi"), "我的同时");
}

// A part of a committed sentence was never committed itself: deleting it takes nothing of the
// sentence's, so deleting the sentence later takes exactly its own commits' counts, and the
// same pairs another sentence taught meanwhile stay.
TEST(LearningSessions, NoDeletionTakesWhatAnotherCommitTaught) {
  SampleEngine e;
  for (int round = 0; round < 2; ++round) {
    e.commit("wojintianqugongsikaihui", "我今天去公司开会");
  }
  const std::string taught = e.learner->ngram().to_tsv();
  EXPECT_EQ(e.delete_first("wojintianqugongsi", "我今天去公司"), core::Forgotten{});
  EXPECT_EQ(e.learner->ngram().to_tsv(), taught);
  testing::expect_records_within_their_pairs(*e.learner);

  SampleEngine other;
  for (int round = 0; round < 2; ++round) {
    e.commit("tajintianqugongsikaihui", "他今天去公司开会");
    other.commit("tajintianqugongsikaihui", "他今天去公司开会");
  }
  e.restart();
  EXPECT_EQ(e.delete_first("wojintianqugongsikaihui", "我今天去公司开会"),
            (core::Forgotten{.user_word = false, .learning = true}));
  testing::expect_records_within_their_pairs(*e.learner);
  for (const auto& [previous, word] :
       {std::pair{"今天", "去"}, std::pair{"去", "公司"}, std::pair{"公司", "开会"}}) {
    EXPECT_EQ(e.learner->ngram().count(previous, word),
              other.learner->ngram().count(previous, word))
        << previous << " " << word;
  }
  EXPECT_EQ(e.learner->ngram().count("今天", "去", "公司"),
            other.learner->ngram().count("今天", "去", "公司"));
  EXPECT_EQ(e.learner->ngram().count("我", "今天"), 0u);
}

// Two sentences committed whole, or chosen in pieces, chain through a text never committed
// (明天 在家 写 of the first, 在家 写 报告 of the second, through 明天在家写报告): its deletion
// takes no count of theirs.
TEST(LearningSessions, DeletingATextNeverCommittedTakesNothingTheRecordsHold) {
  struct Case {
    std::string_view name;
    std::function<void(SampleEngine&)> teach;
    Commit deleted;
  };
  const Case cases[] = {
      {"committed whole",
       [](SampleEngine& e) {
         for (int round = 0; round < 2; ++round) {
           e.commit("mingtianzaijiaxiewendang", "明天在家写文档");
           e.commit("zaijiaxiebaogao", "在家写报告");
         }
       },
       {"mingtianzaijiaxiebaogao", "明天在家写报告"}},
      {"chosen in pieces",
       [](SampleEngine& e) {
         for (int round = 0; round < 2; ++round) {
           e.commit_in_pieces("mingtianzaijiaxiewendang", {"明天", "在家", "写", "文档"});
           e.commit_in_pieces("zaijiaxiebaogao", {"在家", "写", "报告"});
         }
       },
       {"mingtianzaijiaxiebaogao", "明天在家写报告"}},
      {"committed whole, by other words",
       [](SampleEngine& e) {
         for (int round = 0; round < 2; ++round) {
           e.commit("womingtianqubeijing", "我明天去北京");
           e.commit("tamenqubeijingchuchai", "他们去北京出差");
         }
       },
       {"womingtianqubeijingchuchai", "我明天去北京出差"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleEngine e;
    c.teach(e);
    e.restart();
    const std::string taught = e.learner->ngram().to_tsv();
    const std::vector<core::CandidateItem> shown = e.type(c.deleted.keys);
    const auto sentence = std::find_if(
        shown.begin(), shown.end(), [&](const auto& item) { return item.text == c.deleted.text; });
    ASSERT_NE(sentence, shown.end());
    core::remove_candidate(e.engine, *sentence);
    EXPECT_EQ(e.learner->ngram().to_tsv(), taught);
    testing::expect_records_within_their_pairs(*e.learner);
  }
}

// One press on a sentence that learning put first is enough, whatever put it there: its own
// commit, the picks of its pieces (记得 + 回 + 消息) or both, or pairs that other commits taught
// (尼 号, committed one after the other and in 尼号世界), which keep leading where they were
// committed.
TEST(LearningSessions, ASentenceDeletedOnceNoLongerLeadsForItsKeys) {
  struct Case {
    std::function<void(SampleEngine&)> teach;
    Commit deleted;
    std::vector<Probe> kept;
  };
  const Case cases[] = {
      {[](SampleEngine& e) {
         e.commit_in_pieces("jidehuixiaoxi", {"记得", "回", "消息"});
         e.commit("jidehuixiaoxi", "记得回消息");
       },
       {"jidehuixiaoxi", "记得回消息"},
       {}},
      {[](SampleEngine& e) {
         for (int round = 0; round < 2; ++round) {
           e.commit_in_pieces("jidehuixiaoxi", {"记得", "回", "消息"});
         }
       },
       {"jidehuixiaoxi", "记得回消息"},
       {}},
      {[](SampleEngine& e) {
         for (int round = 0; round < 2; ++round) {
           e.commit("ni", "尼");
           e.commit("hao", "号");
         }
         e.commit("nihaoshijie", "尼号世界");
       },
       {"tashuonihao", "他说尼号"},
       {{"nihaoshijie", "尼号世界"}, {"nihao", "尼号"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deleted.text);
    SampleEngine e;
    c.teach(e);
    e.restart();
    const std::string taught = e.learner->ngram().to_tsv();
    EXPECT_EQ(e.delete_first(c.deleted.keys, c.deleted.text),
              (core::Forgotten{.user_word = false, .learning = true}));
    EXPECT_NE(e.first(c.deleted.keys), c.deleted.text);
    e.restart();
    EXPECT_NE(e.first(c.deleted.keys), c.deleted.text);
    for (const Probe& probe : c.kept) {
      EXPECT_EQ(e.first(probe.keys), probe.first) << probe.keys;
    }
    if (!c.kept.empty()) {
      EXPECT_EQ(e.learner->ngram().to_tsv(), taught); // no other commit's count went
    }
    testing::expect_records_within_their_pairs(*e.learner);
  }
}

// Chosen again in pieces for its keys, a deleted sentence leads there again.
TEST(LearningSessions, ASentenceDeletedAndChosenAgainInPiecesLeadsAgain) {
  SampleEngine e;
  for (int round = 0; round < 2; ++round) {
    e.commit("ni", "尼");
    e.commit("hao", "号");
  }
  e.restart();
  ASSERT_EQ(e.first("tamenshuonihao"), "他们说尼号");
  e.delete_first("tamenshuonihao", "他们说尼号");
  ASSERT_NE(e.first("tamenshuonihao"), "他们说尼号");
  e.commit_in_pieces("tamenshuonihao", {"他们", "说", "尼", "号"});
  e.restart();
  EXPECT_EQ(e.first("tamenshuonihao"), "他们说尼号");
}

} // namespace learning_sessions_test
} // namespace kestrune::learning
