// A word typed in a reading it rarely has: the language model knows the word (传) but not the
// reading it was typed in (zhuan, under which the dictionary has it 17 times against 11,553 as
// chuan), so what the model says of it is weighed by that reading's share. Typed key by key
// into an engine over the sample dictionary (assets/sample/dict.tsv) with a model of a few
// words whose scores are like the installed model's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kestrune/core/engine/candidate_query.h"
#include "kestrune/core/engine/engine.h"
#include "kestrune/core/engine/lm_word_cache.h"
#include "tests/core/sentence/scoring_fixtures.h"

namespace kestrune::core {
namespace reading_share_test {

std::unique_ptr<test::TableLanguageModel> everyday_model() {
  auto model = std::make_unique<test::TableLanguageModel>();
  // 传 and 参 are common characters, mostly as chuan and can; the pairs they begin are likely.
  model->unigram = {{"传", -7.5}, {"转", -8.0},  {"专", -8.5}, {"给", -6.5}, {"你", -5.0},
                    {"转给", -11.0}, {"参", -9.0}, {"深", -8.0}, {"身", -8.2}, {"神", -8.4},
                    {"天", -7.0}};
  model->bigram = {{"传 给", -2.5}, {"给 你", -2.0}, {"转给 你", -3.0}, {"参 天", -4.0}};
  return model;
}

Engine sample_engine_with_model() {
  auto dictionary = dictionary::parse_dictionary_tsv(test::sample_dictionary_tsv());
  EXPECT_TRUE(dictionary);
  return new_engine(dictionary ? std::move(*dictionary) : dictionary::Dictionary())
      .with_ngram_model(everyday_model());
}

std::vector<std::string> texts_after(Engine& engine, std::string_view typed) {
  engine.clear_composition();
  std::vector<std::string> texts;
  for (const char key : typed) {
    engine.type_letter(static_cast<unsigned char>(key));
    const auto result = query_snapshot(engine);
    texts = result ? candidate_texts(result->candidates, 10) : std::vector<std::string>{};
  }
  return texts;
}

std::size_t place_of(const std::vector<std::string>& texts, std::string_view text) {
  return static_cast<std::size_t>(std::find(texts.begin(), texts.end(), text) - texts.begin());
}

TEST(ReadingShare, AWordInARareReadingDoesNotWinOnTheModelAlone) {
  Engine engine = sample_engine_with_model();
  const struct {
    std::string_view typed;
    std::string_view first;     // the first candidate, or empty
    std::string_view not_first; // what must not come first
  } rows[] = {
      {"zhuangeini", "转给你", "传给你"},
      {"shentian", "", "参天"}, // 参天 is a word only as can tian
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.typed);
    const std::vector<std::string> texts = texts_after(engine, row.typed);
    ASSERT_FALSE(texts.empty());
    if (!row.first.empty()) {
      EXPECT_EQ(texts.front(), row.first);
    }
    EXPECT_NE(texts.front(), row.not_first);
  }
  // Among the words of one syllable the common words of the reading come first; the rare
  // reading is still offered.
  const std::vector<std::string> zhuan = texts_after(engine, "zhuan");
  ASSERT_FALSE(zhuan.empty());
  EXPECT_EQ(zhuan.front(), "转");
  EXPECT_LT(place_of(zhuan, "专"), place_of(zhuan, "传"));
}

TEST(ReadingShare, IsTheReadingsPartOfTheWordsFrequency) {
  auto dictionary = dictionary::parse_dictionary_tsv("传\tchuan\t11553\n"
                                                     "传\tzhuan\t17\n"
                                                     "转\tzhuan\t16162\n"
                                                     "陌生\tmo sheng\t0\n");
  ASSERT_TRUE(dictionary);
  test::TableLanguageModel model;
  model.unigram = {{"传", -7.5}, {"转", -8.0}};
  LmWordCache cache;
  const auto share = [&](std::string_view word, std::uint32_t frequency) {
    return cache.reading_share(model, 0, *dictionary, model.word_id(word), frequency);
  };
  EXPECT_DOUBLE_EQ(share("传", 17), std::log(18.0 / 11572.0));
  EXPECT_DOUBLE_EQ(share("传", 11553), std::log(11554.0 / 11572.0));
  EXPECT_EQ(share("转", 16162), 0.0); // one reading
  EXPECT_EQ(share("陌生", 0), 0.0);   // unknown to the model
  // Emptied with the cache, as when the model changes.
  cache.clear();
  EXPECT_DOUBLE_EQ(share("传", 17), std::log(18.0 / 11572.0));
}

} // namespace reading_share_test
} // namespace kestrune::core
