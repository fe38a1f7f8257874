// Letters that the parser's first segmentation reads wrongly, typed key by key into an engine over
// the sample dictionary (assets/sample/dict.tsv): the first candidate is the sentence read over
// every reading of the letters, so ke'neng competes with ken'eng on what its words cost.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/core/engine/candidate_query.h"
#include "kestrune/core/engine/engine.h"
#include "kestrune/dictionary/dictionary.h"
#include "tests/core/sentence/scoring_fixtures.h"

namespace kestrune::core {
namespace {

Engine sample_engine() {
  auto dictionary = dictionary::parse_dictionary_tsv(test::sample_dictionary_tsv());
  EXPECT_TRUE(dictionary);
  return new_engine(dictionary ? std::move(*dictionary) : dictionary::Dictionary());
}

struct Row {
  std::string typed;
  std::string first; // the first candidate after the last key
};

// What the engine offers once `typed` is typed, key by key, into an empty composition.
auto query_after_typing(Engine& engine, std::string_view typed) {
  engine.clear_composition();
  for (const char key : typed) {
    engine.type_letter(static_cast<unsigned char>(key));
  }
  return query_snapshot(engine);
}

TEST(ReadingLattice, TheFirstCandidateReadsTheLettersTheWayTheirWordsReadBest) {
  const std::vector<Row> rows = {
      {"keneng", "可能"},       // not ken'eng, the parser's first reading
      {"dangao", "蛋糕"},       // not dang'ao
      {"hengandong", "很感动"}, // not heng'an'dong
      {"zhuangeini", "转给你"}, // not zhuang'ei'ni
      {"yihuierjiudao", "一会儿就到"},
      {"xian", "先"},     // one syllable typed, the word for it
      {"xi'an", "西安"},  // the apostrophe leaves only xi'an
      {"fangan", "方案"}, // fang'an as the parser reads it
      {"jianli", "建立"}, // not jia'n'li
      {"tiane", "天鹅"},  // not tia'ne
      {"womenyiqichifan", "我们一起吃饭"},
  };
  Engine engine = sample_engine();
  for (const Row& row : rows) {
    engine.clear_composition();
    std::string first;
    for (const char key : row.typed) {
      engine.type_letter(static_cast<unsigned char>(key));
      const auto result = query_snapshot(engine);
      first = result && !result->candidates.empty() ? result->candidates.front().text : "";
    }
    EXPECT_EQ(first, row.first) << row.typed;
  }
}

// Whether the syllables of a candidate read every letter typed, each syllable the next letters
// in full or the first of its letters (an abbreviation, or the syllable being typed).
bool reads_every_letter(std::string_view typed, std::span<const std::string> syllables) {
  if (syllables.empty()) {
    return typed.empty();
  }
  const std::string_view syllable = syllables.front();
  for (std::size_t n = std::min(syllable.size(), typed.size()); n >= 1; --n) {
    if (typed.substr(0, n) == syllable.substr(0, n) &&
        reads_every_letter(typed.substr(n), syllables.subspan(1))) {
      return true;
    }
  }
  return false;
}

// A letter typed after whole syllables is the next word begun: the first candidate reads it
// into a word, the whole one the dictionary holds (对不起) or one the sentence lays over it
// (可以 and a character read m), rather than leaving it out (对不, 可以). Without a language
// model the sample dictionary's counts cannot tell which character follows 可以, so only the
// letters read are checked there.
TEST(ReadingLattice, ALetterAfterTheSyllablesIsReadIntoTheFirstCandidate) {
  const std::vector<Row> rows = {
      {"duibuq", "对不起"}, // not 对不
      {"weishenm", "为什么"}, {"wom", "我们"},     {"nim", "你们"},
      {"mingt", "明天"},      {"zenmb", "怎么办"}, {"keyim", ""}, // not 可以
      {"nihaom", ""},                                             // not 你好
  };
  Engine engine = sample_engine();
  for (const Row& row : rows) {
    const auto result = query_after_typing(engine, row.typed);
    ASSERT_TRUE(result && !result->candidates.empty()) << row.typed;
    const CandidateItem& first = result->candidates.front();
    EXPECT_TRUE(reads_every_letter(row.typed, first.syllables)) << row.typed << " " << first.text;
    if (!row.first.empty()) {
      EXPECT_EQ(first.text, row.first) << row.typed;
    }
  }
}

// Everyday words and a name (柯以敏) the letters ke'yi'm abbreviate, 他 and 天 for a t after
// 今天; the words of 天气 apart, and a model that knows them all.
constexpr std::string_view kEverydayWords = "可以\tke yi\t282174\n"
                                            "可\tke\t90000\n"
                                            "以\tyi\t80000\n"
                                            "吗\tma\t55004\n"
                                            "么\tme\t12534\n"
                                            "没\tmei\t80000\n"
                                            "柯以敏\tke yi min\t5\n"
                                            "今天\tjin tian\t200000\n"
                                            "他\tta\t300000\n"
                                            "天\ttian\t90000\n";
constexpr std::string_view kWeatherWords = "今天天气\tjin tian tian qi\t30000\n"
                                           "天气\ttian qi\t40000\n";

std::unique_ptr<test::TableLanguageModel> everyday_model() {
  auto model = std::make_unique<test::TableLanguageModel>();
  model->unigram = {{"可以", -7.0}, {"可", -8.0},      {"以", -8.5},   {"吗", -8.0},
                    {"没", -7.5},   {"柯以敏", -15.0}, {"今天", -7.0}, {"今天天气", -11.0},
                    {"他", -6.0},   {"天", -8.0},      {"天气", -8.5}};
  model->bigram = {{"可以 吗", -2.5},
                   {"可以 没", -6.0},
                   {"今天 他", -3.0},
                   {"今天 天气", -1.5},
                   {"今天 天", -5.0}};
  return model;
}

// With a language model that knows the words, a letter after the syllables is read as the
// character the model expects there, or left to a longer word that goes on past it:
// - the letters a name abbreviates (ke'yi'm for 柯以敏) are more often an everyday word and the
//   character begun after it (可以吗): the name is not first because it alone is one dictionary
//   word over every letter;
// - after 今天 the t more likely begins 天气 than stands for 他, so the word that reads it so
//   (今天天气) comes first, not the sentence that guesses the character (今天他).
TEST(ReadingLattice, ALetterAfterTheSyllablesIsReadAsTheModelExpects) {
  Engine engine =
      new_engine(test::dictionary_of(std::string(kEverydayWords) + std::string(kWeatherWords)))
          .with_ngram_model(everyday_model());
  const std::vector<Row> rows = {
      {"keyim", "可以吗"},      // not 柯以敏
      {"jintiant", "今天天气"}, // not 今天他
  };
  for (const Row& row : rows) {
    const auto result = query_after_typing(engine, row.typed);
    ASSERT_TRUE(result && !result->candidates.empty()) << row.typed;
    EXPECT_EQ(result->candidates.front().text, row.first) << row.typed;
  }
}

// 你好 and the characters an h after 你 may begin, with a model shaped as the installed one:
// it counts its pairs over units of text that seldom open with 你好, so from the sentence
// start 你 和 scores above 你好, while on its own 你好 is the likelier.
constexpr std::string_view kGreetingWords = "你好\tni hao\t2325\n"
                                            "你\tni\t600000\n"
                                            "和\the\t600000\n"
                                            "会\thui\t500000\n"
                                            "还\thai\t300000\n"
                                            "很\then\t300000\n"
                                            "好\thao\t150000\n";

std::unique_ptr<test::TableLanguageModel> greeting_model() {
  auto model = std::make_unique<test::TableLanguageModel>();
  model->unigram = {{"你好", -9.9}, {"你", -5.1}, {"和", -5.0}, {"会", -5.0},
                    {"还", -5.3},   {"很", -5.4}, {"好", -6.4}};
  model->bigram = {{"<s> 你好", -11.3}, {"<s> 你", -4.5}, {"你 和", -5.45}, {"你 会", -5.8},
                   {"你 还", -5.5},     {"你 很", -6.2},  {"你 好", -7.9}};
  return model;
}

// The word that reads every letter (你好 for ni'h) stays before the sentence that guesses an
// unlikely character for the letter (你和) unless the model likes that sentence better both
// from the sentence start and on its own.
TEST(ReadingLattice, AWordOverTheSameLettersIsWeighedOnItsOwnToo) {
  Engine engine =
      new_engine(test::dictionary_of(kGreetingWords)).with_ngram_model(greeting_model());
  const auto result = query_after_typing(engine, "nih");
  ASSERT_TRUE(result && !result->candidates.empty());
  EXPECT_EQ(result->candidates.front().text, "你好");
}

// The words a letter begins are weighed as the dictionaries hold them now: once a dictionary
// with 天气 is added, the t after 今天 goes to 今天天气 again, as if the engine had had it from
// the start.
TEST(ReadingLattice, ALetterIsWeighedAgainstTheWordsOfTheDictionariesInUse) {
  Engine engine =
      new_engine(test::dictionary_of(kEverydayWords)).with_ngram_model(everyday_model());
  const auto before = query_after_typing(engine, "jintiant");
  ASSERT_TRUE(before && !before->candidates.empty());
  EXPECT_EQ(before->candidates.front().text, "今天他");

  std::vector<dictionary::Dictionary> extra;
  extra.push_back(test::dictionary_of(kWeatherWords));
  engine.set_dictionaries(std::move(extra));
  const auto after = query_after_typing(engine, "jintiant");
  ASSERT_TRUE(after && !after->candidates.empty());
  EXPECT_EQ(after->candidates.front().text, "今天天气");
}

// Letters typed in full are read in full before they are read as abbreviations: the one-syllable
// words of xiang come before every two-syllable word that matches only xiang and the z of zao.
TEST(ReadingLattice, WordsReadInFullComeBeforeAbbreviations) {
  Engine engine = sample_engine();
  const std::string typed = "xiangzaodianshui";
  const auto result = query_after_typing(engine, typed);
  ASSERT_TRUE(result);
  const auto& candidates = result->candidates;
  const auto xiang = std::find_if(candidates.begin(), candidates.end(),
                                  [](const CandidateItem& item) { return item.text == "想"; });
  ASSERT_NE(xiang, candidates.end());
  EXPECT_LT(xiang - candidates.begin(), 9);
  for (auto item = candidates.begin(); item != xiang; ++item) {
    if (item->kind != CandidateKind::Chinese) {
      continue; // the whole-input sentence, which may lean on a typo
    }
    std::string letters;
    for (const std::string& syllable : item->syllables) {
      letters += syllable;
    }
    EXPECT_TRUE(typed.starts_with(letters)) << item->text << " reads " << letters;
  }
}

} // namespace
} // namespace kestrune::core
