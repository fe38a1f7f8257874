// Letters that the parser's first segmentation reads wrongly, typed key by key into an engine over
// the sample dictionary (assets/sample/dict.tsv): the first candidate is the sentence read over
// every reading of the letters, so ke'neng competes with ken'eng on what its words cost.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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

TEST(ReadingLattice, TheFirstCandidateReadsTheLettersTheWayTheirWordsReadBest) {
  const std::vector<Row> rows = {
      {"keneng", "可能"},       // not ken'eng, the parser's first reading
      {"dangao", "蛋糕"},       // not dang'ao
      {"hengandong", "很感动"}, // not heng'an'dong
      {"zhuangeini", "转给你"}, // not zhuang'ei'ni
      {"yihuierjiudao", "一会儿就到"},
      {"xian", "先"},           // one syllable typed, the word for it
      {"xi'an", "西安"},        // the apostrophe leaves only xi'an
      {"fangan", "方案"},       // fang'an as the parser reads it
      {"jianli", "建立"},       // not jia'n'li
      {"tiane", "天鹅"},        // not tia'ne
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

// Letters typed in full are read in full before they are read as abbreviations: the one-syllable
// words of xiang come before every two-syllable word that matches only xiang and the z of zao.
TEST(ReadingLattice, WordsReadInFullComeBeforeAbbreviations) {
  Engine engine = sample_engine();
  const std::string typed = "xiangzaodianshui";
  for (const char key : typed) {
    engine.type_letter(static_cast<unsigned char>(key));
  }
  const auto result = query_snapshot(engine);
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
