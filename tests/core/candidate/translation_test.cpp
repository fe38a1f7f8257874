#include "kestrune/core/candidate/translation.h"

#include <gtest/gtest.h>

namespace kestrune::core {
namespace {

// Senses as the installed glossaries hold them (after the part-of-speech tag and the reading).
TEST(SenseTerm, IsTheFirstTermWithoutNotes) {
  const struct {
    std::string_view sense;
    std::string_view term;
  } cases[] = {
      // Chinese to English
      {"hello; hi", "hello"},
      {"(duration of) time", "time"},
      {"to eat; to consume", "to eat"},
      {"to eat at (a cafeteria etc)", "to eat at"},
      {"Apple (American tech company)", "Apple"},
      {"(bound form) individual", "individual"},
      {"Beijing municipality, capital of the People's Republic of China (abbr. to 京)",
       "Beijing municipality"},
      {"destiny will make enemies meet (idiom)", "destiny will make enemies meet"},
      {"1,4-benzoquinone (chemistry)", "1,4-benzoquinone"}, // a comma in a number is no list
      {"computer", "computer"},
      // English to Chinese: lists joined by commas, notes in full-width parentheses
      {"苹果, 家伙", "苹果"},
      {"做, 工作, 有用（do的第三人称单数形式）", "做"},
      {"（美）将要（等于going to）", "将要"},
      {"(表示惊讶、恐怖、赞叹)哦", "哦"},
      {"穿着, 戴, 留(须、发等)", "穿着"},
      {"测定...的时间, 记录...的时间, 计时", "测定...的时间"},
      // Chinese to Japanese
      {"時間", "時間"},
      // a note taken out leaves a separator first
      {"(Buddhism), nirvana", "nirvana"},
      {"（口）；劲头", "劲头"},
      // nothing is left but the note: the whole sense
      {"(classifier used before a noun that has no specific classifier)",
       "(classifier used before a noun that has no specific classifier)"},
      {"(completed action marker)", "(completed action marker)"},
      {"", ""},
      // an unclosed parenthesis is text
      {"a (b", "a (b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sense_term(c.sense), c.term) << c.sense;
  }
}

} // namespace
} // namespace kestrune::core
