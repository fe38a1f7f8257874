// The gloss prompts and the reading of gloss replies: which items and senses are accepted,
// cleaned or dropped, in English and Japanese, and which replies cannot be read at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrune/base/log.h"
#include "kestrune/predict/gloss/gloss_prompt.h"

namespace kestrune::predict::gloss_prompt_test {
namespace {

using core::Language;
using core::PartOfSpeech;
using ::testing::HasSubstr;

// The sense texts of every result, one list per result.
std::vector<std::vector<std::string>> sense_texts(const std::vector<core::GlossResult>& results) {
  std::vector<std::vector<std::string>> out;
  for (const core::GlossResult& result : results) {
    std::vector<std::string> senses;
    for (const core::Sense& sense : result.translation.senses) {
      senses.push_back(sense.text);
    }
    out.push_back(std::move(senses));
  }
  return out;
}

// One item for 开发 with the given senses (a JSON array's contents).
std::string one_item(const std::string& senses) {
  return R"({"items":[{"w":"开发","pos":"v.","senses":[)" + senses + "]}]}";
}

TEST(GlossPrompts, SystemTextsAndUserMessage) {
  const std::string_view english = gloss_system_prompt(Language::English);
  const std::string_view japanese = gloss_system_prompt(Language::Japanese);
  EXPECT_EQ(english.size(), 933u);
  EXPECT_EQ(japanese.size(), 1031u);
  EXPECT_EQ(gloss_system_prompt(Language::Chinese), english);
  for (const std::string_view prompt : {english, japanese}) {
    EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 6);
    EXPECT_TRUE(prompt.ends_with("w 必须原样照抄输入的词。"));
  }
  EXPECT_THAT(std::string(japanese), HasSubstr(R"({"t":"開発する","r":"かいはつする"})"));
  EXPECT_THAT(std::string(english), HasSubstr(R"({"t":"develop"},{"t":"exploit"})"));

  EXPECT_EQ(gloss_user_json({"开发"}), R"({"words":["开发"]})");
  EXPECT_EQ(gloss_user_json({"a\"b", "换\n行"}), R"({"words":["a\"b","换\n行"]})");
}

TEST(GlossReplies, ItemsAreMatchedToTheAskedWordsOnce) {
  const std::vector<std::string> asked = {"开发", "苹果"};
  const auto results = parse_gloss_reply(
      R"({"items":[{"w":" 开发 ","pos":"V.","senses":[{"t":"develop"},{"t":"exploit"}]},)"
      R"({"w":"香蕉","senses":[{"t":"banana"}]},)"
      R"j({"w":"苹果","senses":[{"t":"(fruit)"}]},)j"
      R"({"w":"开发","senses":[{"t":"open up"}]},)"
      R"({"w":"苹果","pos":null,"senses":[{"t":"apple","r":"ap"}]}]})",
      Language::English, asked);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].word, "开发");
  EXPECT_EQ(results[0].translation.language, Language::English);
  ASSERT_EQ(results[0].translation.senses.size(), 2u);
  for (const core::Sense& sense : results[0].translation.senses) {
    EXPECT_EQ(sense.part_of_speech, PartOfSpeech::Verb); // one part of speech for the item
    EXPECT_FALSE(sense.fresh);
  }
  // The first 苹果 item had no acceptable sense, so the later one is taken.
  EXPECT_EQ(results[1].word, "苹果");
  EXPECT_EQ(results[1].translation.senses,
            (std::vector<core::Sense>{{.part_of_speech = std::nullopt,
                                       .text = "apple",
                                       .reading = std::nullopt,
                                       .fresh = false}}));
}

TEST(GlossReplies, PartOfSpeechTags) {
  const struct {
    std::string pos; // as a JSON value
    std::optional<PartOfSpeech> expected;
  } cases[] = {
      {R"("V.")", PartOfSpeech::Verb},  {R"("verb")", PartOfSpeech::Verb},
      {R"(" n ")", PartOfSpeech::Noun}, {R"("adjective")", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto results = parse_gloss_reply(R"({"items":[{"w":"开发","pos":)" + c.pos +
                                               R"(,"senses":[{"t":"develop"}]}]})",
                                           Language::English, {"开发"});
    ASSERT_EQ(results.size(), 1u) << c.pos;
    EXPECT_EQ(results[0].translation.senses[0].part_of_speech, c.expected) << c.pos;
  }
}

TEST(GlossReplies, EnglishSensesAreShortPlainWords) {
  const struct {
    std::string senses;
    std::vector<std::string> kept; // empty: no result
  } cases[] = {
      {R"({"t":"develop."})", {"develop"}},
      {R"({"t":"develop ."})", {"develop"}},
      {R"({"t":"develop. ;"})", {"develop."}},
      {R"({"t":" to develop ,;"})", {"to develop"}},
      {R"({"t":"one two three four"})", {"one two three four"}},
      {R"({"t":"one two three four five"})", {}},
      {R"({"t":"abcdefghij abcdefghij abcdefghij abcdefg"})",
       {"abcdefghij abcdefghij abcdefghij abcdefg"}},               // 40 bytes
      {R"({"t":"abcdefghij abcdefghij abcdefghij abcdefgh"})", {}}, // 41 bytes
      {R"({"t":"well-known"},{"t":"and/or"},{"t":"don't"})", {"well-known", "and/or"}},
      {R"({"t":"café"})", {}},
      {R"j({"t":"develop (v)"})j", {}},
      {R"({"t":"develop\tit"})", {}},
      {R"({"t":"develop"},{"t":"Develop"},{"t":"exploit"})", {"develop", "exploit"}},
      {R"({"t":""},{"t":" . "})", {}},
  };
  for (const auto& c : cases) {
    const auto results = parse_gloss_reply(one_item(c.senses), Language::English, {"开发"});
    const auto expected = c.kept.empty() ? std::vector<std::vector<std::string>>{}
                                         : std::vector<std::vector<std::string>>{c.kept};
    EXPECT_EQ(sense_texts(results), expected) << c.senses;
  }
  // An English sense never has a reading.
  const auto read =
      parse_gloss_reply(one_item(R"({"t":"develop","r":"かいはつ"})"), Language::English, {"开发"});
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].translation.senses[0].reading, std::nullopt);
}

TEST(GlossReplies, JapaneseSensesWithKanaReadings) {
  const struct {
    std::string senses;
    std::vector<std::pair<std::string, std::optional<std::string>>> kept;
  } cases[] = {
      {R"({"t":"開発する","r":"かいはつする"})", {{"開発する", "かいはつする"}}},
      {R"({"t":"開発する","r":"kaihatsu"})", {{"開発する", std::nullopt}}},
      {R"({"t":"デベロップ","r":" デベロップ "})", {{"デベロップ", "デベロップ"}}},
      {R"({"t":"開発","r":null},{"t":"かいはつ。"})",
       {{"開発", std::nullopt}, {"かいはつ", std::nullopt}}},
      {R"({"t":"あいうえおかきくけこさしすせそた"})",
       {{"あいうえおかきくけこさしすせそた", std::nullopt}}},
      {R"({"t":"あいうえおかきくけこさしすせそたち"})", {}}, // 17 characters
      {R"({"t":"開発（かいはつ）"})", {}},
      {R"({"t":"開発、展開"})", {}},
  };
  for (const auto& c : cases) {
    const auto results = parse_gloss_reply(one_item(c.senses), Language::Japanese, {"开发"});
    std::vector<std::pair<std::string, std::optional<std::string>>> kept;
    for (const auto& result : results) {
      EXPECT_EQ(result.translation.language, Language::Japanese);
      for (const core::Sense& sense : result.translation.senses) {
        kept.emplace_back(sense.text, sense.reading);
      }
    }
    EXPECT_EQ(kept, c.kept) << c.senses;
  }
}

// Glosses go into the personal glossary and beside candidates: a sense with a control or
// bidirectional character is dropped, a reading too long to show is left out, and one WARN
// per reply says so.
TEST(GlossReplies, JapaneseTextsThatCannotBeShown) {
  std::string reading;
  for (int i = 0; i < 65; ++i) {
    reading += "か";
  }
  const struct {
    std::string senses;
    std::vector<std::pair<std::string, std::optional<std::string>>> kept;
    bool warned;
  } cases[] = {
      {R"({"t":"開\u0000発"},{"t":"展開"})", {{"展開", std::nullopt}}, true},
      {R"({"t":"開発\u202e"},{"t":"\u2066展開"})", {}, true},
      {R"({"t":"開\u009f発","r":"かいはつ"})", {}, true},
      {R"({"t":"開発","r":")" + reading + R"("})", {{"開発", std::nullopt}}, true},
      {R"({"t":"開発","r":")" + reading.substr(3) + R"("})", {{"開発", reading.substr(3)}}, false},
  };
  for (const auto& c : cases) {
    base::ScopedLogCapture logs;
    std::vector<std::pair<std::string, std::optional<std::string>>> kept;
    for (const auto& result : parse_gloss_reply(one_item(c.senses), Language::Japanese, {"开发"})) {
      for (const core::Sense& sense : result.translation.senses) {
        kept.emplace_back(sense.text, sense.reading);
      }
    }
    EXPECT_EQ(kept, c.kept) << c.senses;
    EXPECT_EQ(logs->with_message("云端释义里有过长或带控制字符的文字，已舍去").size(),
              c.warned ? 1u : 0u)
        << c.senses;
  }
}

TEST(GlossReplies, AReplyThatIsNotExactlyTheRecordsGivesNothing) {
  const std::string good = one_item(R"({"t":"develop"})");
  ASSERT_EQ(parse_gloss_reply(" \n" + good + "\n", Language::English, {"开发"}).size(), 1u);
  EXPECT_EQ(
      parse_gloss_reply(
          R"({"items":[{"w":"开发","extra":[1,{}],"senses":[{"t":"develop","x":0}]}],"more":null})",
          Language::English, {"开发"})
          .size(),
      1u);
  const std::string unreadable[] = {
      "```json\n" + good + "\n```",
      "Here you are: " + good,
      good + " ok",
      R"({"items":[{"pos":"v.","senses":[{"t":"develop"}]}]})", // no "w"
      R"({"items":[{"w":"开发","senses":[{"r":"x"}]}]})",       // no "t"
      R"({"items":[{"w":3,"senses":[{"t":"develop"}]}]})",
      R"({"items":[{"w":"开发","senses":"develop"}]})",
      R"({"items":[{"w":"开发","pos":1,"senses":[{"t":"develop"}]}]})",
      R"({"items":[{"w":"开发","w":"开发","senses":[{"t":"develop"}]}]})",
      R"({"items":[{"w":"开发","senses":[{"t":"develop","t":"exploit"}]}]})",
      R"({"items":[],"items":[]})",
      R"({"items":null})",
      R"({"items":[{"w":"开发","senses":[{"t":"develop"}]})", // cut short by the token limit
  };
  for (const std::string& reply : unreadable) {
    EXPECT_TRUE(parse_gloss_reply(reply, Language::English, {"开发"}).empty()) << reply;
  }
  EXPECT_TRUE(parse_gloss_reply(R"({"items":[]})", Language::English, {"开发"}).empty());
  EXPECT_TRUE(parse_gloss_reply("{}", Language::English, {"开发"}).empty());
  EXPECT_TRUE(
      parse_gloss_reply(R"({"items":[{"w":"开发"}]})", Language::English, {"开发"}).empty());
}

} // namespace
} // namespace kestrune::predict::gloss_prompt_test
