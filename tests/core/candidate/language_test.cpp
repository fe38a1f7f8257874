/*
 * Covers reading a learning language from a setting-like text, naming it, and choosing which
 * language a text should be translated into. Parsing trims and lower-cases first, and on failure
 * hands back that normalised text as the error. The target is chosen from the characters of the
 * text together with the learning language, so each table row gives both.
 */
#include "kestrune/core/candidate/language.h"

#include <gtest/gtest.h>

namespace kestrune::core {
namespace {

TEST(ParseLearningLanguage, AcceptsEveryNameWhateverTheCaseAndBlanks) {
  const struct {
    std::string_view text;
    Language expected;
  } cases[] = {
      {"zh", Language::Chinese},
      {" ZH-CN\t", Language::Chinese},
      {"Chinese", Language::Chinese},
      {"en", Language::English},
      {"ENGLISH", Language::English},
      {"Japanese", Language::Japanese},
      {"jp", Language::Japanese},
      {"ja", Language::Japanese},
      {"\u3000ja\u3000", Language::Japanese}, // ideographic space is white space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_learning_language(c.text), c.expected) << c.text;
  }
}

// "zh_CN" fails although "ZH-CN" is accepted: the underscore is not turned into a hyphen. Empty
// and blank texts are failures with an empty error, not a default language.
TEST(ParseLearningLanguage, ReturnsTheNormalisedTextOnFailure) {
  const struct {
    std::string_view text;
    std::string_view normalised;
  } cases[] = {
      {"de", "de"}, {" zh_CN ", "zh_cn"},     {"", ""},
      {"  ", ""},   {"FRANÇAIS", "franÇais"}, // only ASCII letters are lower-cased
  };
  for (const auto& c : cases) {
    const auto result = parse_learning_language(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error(), c.normalised);
  }
}

TEST(LanguageName, NamesEachLanguage) {
  EXPECT_EQ(language_name(Language::Chinese), "Chinese");
  EXPECT_EQ(language_name(Language::English), "English");
  EXPECT_EQ(language_name(Language::Japanese), "Japanese");
}

// Any kana gives Chinese. Otherwise the Han characters must outnumber the Latin letters for the
// text to count as Chinese, which then goes to the learning language, or to English when that is
// Chinese itself. "a学习" has two against one and gives Japanese; "ab学习" ties at two and gives
// Chinese, as does a text with neither.
TEST(TranslationTargetLanguage, CountsKanaHanAndLatin) {
  const struct {
    std::string_view text;
    Language learning;
    Language expected;
  } cases[] = {
      {"学习", Language::Japanese, Language::Japanese},
      {"学习", Language::English, Language::English},
      {"学习", Language::Chinese, Language::English},
      {"hello", Language::Japanese, Language::Chinese},
      {"ひらがな", Language::English, Language::Chinese},
      {"学校へ", Language::English, Language::Chinese},  // any kana wins
      {"ｱｲ", Language::English, Language::Chinese},      // half-width katakana
      {"ab学习", Language::Japanese, Language::Chinese}, // Latin count equals Han count
      {"a学习", Language::Japanese, Language::Japanese},
      {"", Language::Japanese, Language::Chinese},
      {"123 !?", Language::Japanese, Language::Chinese}, // neither class
      {"々〇", Language::Japanese, Language::Japanese},  // the two extra Han characters
      {"𠀀", Language::English, Language::English},      // U+20000, outside the BMP
      {"éà学习", Language::English, Language::Chinese},  // accented letters are Latin
      {"×÷学", Language::English, Language::English},    // the signs are not letters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(translation_target_language(c.text, c.learning), c.expected) << c.text;
  }
}

TEST(TranslationTargetLanguage, SurvivesInvalidUtf8) {
  // The two invalid bytes count for neither side, so the one Han character wins by one to none.
  EXPECT_EQ(translation_target_language("\xff\xfe学", Language::Japanese), Language::Japanese);
  // These are the first two of the three bytes of 学: cut short it is no Han character, so nothing
  // is counted and the result is Chinese.
  EXPECT_EQ(translation_target_language("\xe5\xad", Language::Japanese), Language::Chinese);
}

} // namespace
} // namespace kestrune::core
