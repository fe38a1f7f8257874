// The prediction prompts and the reading of replies: the fixed system texts, the user message
// of each request kind byte for byte, and the strict reading of the reply (what is kept, what
// is dropped, and which replies cannot be read at all).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrune/base/log.h"
#include "kestrune/predict/internal/reply_text.h"
#include "kestrune/predict/prompt.h"

namespace kestrune::predict::prompt_test {
namespace {

using core::PredictedWord;
using core::PredictRequest;
using core::PromptKind;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The base request that the other tests copy and alter. 你好 is both the first local candidate and
// the local sentence, so a reply that offers it again brings nothing new, while 拟好 is only the
// second candidate. The cap is four words, and the empty `before` means that no sentence is
// trimmed unless a test sets it.
PredictRequest compose_request() {
  return PredictRequest{.before = "",
                        .after = "",
                        .pinyin = "ni'hao",
                        .letters = "nihao",
                        .local_candidates = {"你好", "拟好"},
                        .local_sentence = "你好",
                        .sequence = 7,
                        .syllables = 2,
                        .max_items = 4,
                        .want_sentence = true,
                        .kind = PromptKind::Compose};
}

// Changes the kind alone, so a Question or Translate request still carries the candidates, the
// syllable count and `want_sentence` of the Compose one. The exact messages expected below
// therefore also show that such fields stay out of the other kinds.
PredictRequest of_kind(PromptKind kind) {
  PredictRequest request = compose_request();
  request.kind = kind;
  return request;
}

// Reduces an answer to its texts in reply order, so that a table row can state the words it
// expects without their syllables and readings.
std::vector<std::string> texts(const PredictAnswer& answer) {
  std::vector<std::string> out;
  for (const PredictedWord& word : answer.words) {
    out.push_back(word.text);
  }
  return out;
}

// Pins each prompt by its size in UTF-8 bytes, where a Chinese character takes three, by its line
// count and by the sentence that states the reply format. Any edit to a prompt needs new numbers
// here, and a changed format sentence has to agree with what parse_predict_reply reads.
TEST(PredictPrompts, SystemTextsHaveTheirSizesLinesAndReplyContracts) {
  const struct {
    PromptKind kind;
    std::size_t bytes;
    std::size_t lines;
    std::string contract;
  } cases[] = {
      {PromptKind::Compose, 2224, 14,
       R"(输出 JSON：{"words": [{"text": "…", "pinyin": "…"}], "sentence": "…" 或 null})"},
      {PromptKind::Question, 1275, 7, R"(输出 JSON：{"answers": [{"text": "…", "pinyin": "…"}]})"},
      {PromptKind::Translate, 543, 1, R"(输出 JSON：{"sentence": "译文"})"},
  };
  for (const auto& c : cases) {
    const std::string_view prompt = system_prompt(c.kind);
    EXPECT_EQ(prompt.size(), c.bytes) << core::prompt_kind_name(c.kind);
    // A text without a final line break has one line more than it has breaks; the next check makes
    // sure that there is none at the end.
    EXPECT_EQ(static_cast<std::size_t>(std::count(prompt.begin(), prompt.end(), '\n')) + 1,
              c.lines);
    EXPECT_FALSE(prompt.ends_with('\n'));
    EXPECT_THAT(std::string(prompt), HasSubstr(c.contract));
  }
  EXPECT_TRUE(system_prompt(PromptKind::Compose).ends_with("\n\n不解释、不加引号、不加序号。"));
  EXPECT_TRUE(system_prompt(PromptKind::Question)
                  .starts_with("你是一个拼音输入法的问字助手。用户以 ? 开头用**拼音**敲了"));
}

TEST(PredictPrompts, UserMessageOfEachKindIsCompactJsonInItsKeyOrder) {
  PredictRequest compose = compose_request();
  compose.before = "他说\"好\\\n";
  compose.after = "。";
  PredictRequest question = of_kind(PromptKind::Question);
  question.letters = "sangemu";
  question.pinyin = "san'ge'mu";
  // The question is sent as the converted local sentence: 三个木 appears under "question", beside the
  // letters and the pinyin that were typed.
  question.local_sentence = "三个木";
  PredictRequest translate = of_kind(PromptKind::Translate);
  translate.text = "hello\tworld";
  translate.target_language = "zh";

  // Compared as whole strings, so key order, the absence of spaces and unescaped Chinese text are
  // all part of the contract. Parsing both sides as JSON would let a change of order pass.
  EXPECT_EQ(predict_user_json(compose),
            R"({"letters":"nihao","pinyin":"ni'hao","syllables":2,"before":"他说\"好\\\n",)"
            R"("after":"。","local_sentence":"你好","local_candidates":["你好","拟好"],)"
            R"("max_items":4,"want_sentence":true})");
  EXPECT_EQ(predict_user_json(question),
            R"({"letters":"sangemu","pinyin":"san'ge'mu","question":"三个木","max_items":4})");
  EXPECT_EQ(predict_user_json(translate), R"({"text":"hello\tworld","target_language":"zh"})");
}

// Runs each reply against the same request, with its limit of four words. The limit counts words
// that survive: in the second case the dropped 你好 takes no place, and 拟好 becomes the first word.
TEST(PredictReplies, ComposeWordsAreCleanedDeduplicatedAndCut) {
  const struct {
    std::string reply;
    std::vector<std::string> words;
  } cases[] = {
      // Six usable words, four kept.
      {R"({"words":[{"text":"一","pinyin":"yi"},{"text":"二","pinyin":"er"},)"
       R"({"text":"三","pinyin":"san"},{"text":"四","pinyin":"si"},)"
       R"({"text":"五","pinyin":"wu"},{"text":"六","pinyin":"liu"}]})",
       {"一", "二", "三", "四"}},
      // The local top choice goes, the others move up; the second local candidate stays.
      {R"({"words":[{"text":"你好","pinyin":"ni hao"},{"text":"拟好","pinyin":"ni hao"}]})",
       {"拟好"}},
      // Equal after cleaning: the first is kept, whatever the pinyin.
      {R"({"words":[{"text":"泥嚎","pinyin":"ni hao"},{"text":" 泥\n嚎 ","pinyin":"xx yy"}]})",
       {"泥嚎"}},
      // No usable pinyin, or blank text: dropped.
      {R"({"words":[{"text":"甲"},{"text":"乙","pinyin":""},{"text":"丙","pinyin":" ' '"},)"
       R"({"text":"  ","pinyin":"ni"},{"text":"丁","pinyin":"ding"}]})",
       {"丁"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts(parse_predict_reply(c.reply, compose_request())), c.words) << c.reply;
  }

  // Capitals, an apostrophe and a doubled space in one pinyin: "Xi'an  Shi" is lowered and split
  // into xi, an and shi, with no empty piece from the two spaces. For Compose the pinyin ends up
  // in `syllables`, and `reading` stays empty.
  const PredictAnswer capitals = parse_predict_reply(
      R"({"words":[{"text":"西安市","pinyin":"Xi'an  Shi"}],"sentence":null})", compose_request());
  ASSERT_EQ(capitals.words.size(), 1u);
  EXPECT_THAT(capitals.words[0].syllables, ElementsAre("xi", "an", "shi"));
  EXPECT_EQ(capitals.words[0].reading, std::nullopt);
  EXPECT_EQ(capitals.sentence, std::nullopt);
}

// The overlap is sought between the end of `before` and the start of the sentence. With 我想 before
// the caret, 我想去吃饭 shrinks to 去吃饭; after 所以我想 the sentence 我想 is used up entirely, and the result
// is no sentence rather than an empty one.
TEST(PredictReplies, ComposeSentenceDropsWhatRepeatsTheTextBeforeTheCaret) {
  const struct {
    std::string before;
    std::string sentence; // as a JSON value
    bool want_sentence;
    std::optional<std::string> expected;
  } cases[] = {
      {"我想", R"("我想去吃饭")", true, "去吃饭"},
      {"", R"("我想去吃饭")", true, "我想去吃饭"},
      {"所以我想", R"("我想")", true, std::nullopt}, // only repeats the end of before
      {"", R"(" 你好 ")", true, std::nullopt},       // the local top choice
      {"", R"("我想\n去")", true, "我想去"},
      {"", R"("我想去吃饭")", false, std::nullopt},
      {"", "null", true, std::nullopt},
  };
  for (const auto& c : cases) {
    PredictRequest request = compose_request();
    request.before = c.before;
    request.want_sentence = c.want_sentence;
    // The sentence is spliced in as it stands, which is why the table rows bring their own quotes
    // and the null row has none. The empty word list keeps the case to the sentence alone.
    const PredictAnswer answer =
        parse_predict_reply(R"({"words":[],"sentence":)" + c.sentence + "}", request);
    EXPECT_EQ(answer.sentence, c.expected) << c.before << " / " << c.sentence;
  }
}

// A question reply is read from "answers"; the filled "words" and "sentence" beside it must leave
// no trace. Unlike a Compose word, an answer without pinyin is kept, as Paris shows.
TEST(PredictReplies, QuestionAnswersKeepTheirReadingsAndIgnoreTheRest) {
  PredictRequest request = of_kind(PromptKind::Question);
  // 森 and Paris fill the two places, so the repeated 森 and the later 淼 are both left out.
  request.max_items = 2;
  const PredictAnswer answer = parse_predict_reply(
      R"({"words":[{"text":"词","pinyin":"ci"}],"sentence":"句子",)"
      R"("answers":[{"text":"森","pinyin":" sēn "},{"text":"Paris","pinyin":""},)"
      R"({"text":"森","pinyin":"sen"},{"text":"淼","pinyin":"miǎo"}]})",
      request);
  ASSERT_EQ(answer.words.size(), 2u);
  // The reading is trimmed but keeps its tone mark, for it is kept as text: " sēn " gives sēn, and
  // no syllables are split off.
  EXPECT_EQ(answer.words[0], (PredictedWord{.text = "森", .syllables = {}, .reading = "sēn"}));
  EXPECT_EQ(answer.words[1],
            (PredictedWord{.text = "Paris", .syllables = {}, .reading = std::nullopt}));
  EXPECT_EQ(answer.sentence, std::nullopt);
}

TEST(PredictReplies, TranslationKeepsItsLineBreaksAndNothingElse) {
  const PredictRequest request = of_kind(PromptKind::Translate);
  // An ordinary literal with doubled backslashes, so the reply carries the JSON escape \n. The
  // blanks at both ends go, including the space before the last break, while the break between the
  // two lines stays.
  const PredictAnswer answer = parse_predict_reply(
      "{\"sentence\":\"  第一行\\n第二行 \\n\",\"words\":[{\"text\":\"词\",\"pinyin\":\"ci\"}]}",
      request);
  EXPECT_TRUE(answer.words.empty());
  EXPECT_EQ(answer.sentence, "第一行\n第二行");
  // A translation made of blanks alone is trimmed to nothing and reported as no sentence.
  EXPECT_EQ(parse_predict_reply(R"({"sentence":" \n "})", request).sentence, std::nullopt);
}

TEST(PredictReplies, ARepliesThatIsNotExactlyTheRecordCannotBeRead) {
  const std::string good = R"({"words":[{"text":"泥嚎","pinyin":"ni hao"}]})";
  // The control for the list below: the plain record, even with blank space around it, yields its
  // word. Without this check, the empty answers further down could come from a reader that accepts
  // nothing.
  ASSERT_EQ(texts(parse_predict_reply("\n  " + good + " \r\n", compose_request())),
            std::vector<std::string>{"泥嚎"});
  // Other keys are passed over, whatever their value, twice included.
  EXPECT_EQ(texts(parse_predict_reply(
                R"({"note":1,"note":[null],"words":[{"text":"泥嚎","pinyin":"ni","x":{}}]})",
                compose_request())),
            std::vector<std::string>{"泥嚎"});

  // Each entry departs from the record in one way: text or a byte order mark around it, two
  // records, a known key given twice, a wrong type, an array at the top, a missing brace or no
  // text. Many still contain a usable 泥嚎, so a reader that salvages what it can would fail here.
  const std::string unreadable[] = {
      "```json\n" + good + "\n```",
      good + " 以上是联想",
      good + good,
      "\xEF\xBB\xBF" + good,
      R"({"words":null})",
      R"({"words":[],"words":[{"text":"泥嚎","pinyin":"ni"}]})",
      R"({"words":[{"text":"泥嚎","text":"你好","pinyin":"ni"}]})",
      R"({"words":[{"text":"泥嚎","pinyin":null}]})",
      R"({"words":[{"text":1,"pinyin":"ni"}]})",
      R"({"words":["泥嚎"]})",
      R"({"words":[],"sentence":3})",
      R"([{"text":"泥嚎","pinyin":"ni"}])",
      R"({"words":[{"text":"泥嚎","pinyin":"ni"}])",
      "",
  };
  for (const std::string& reply : unreadable) {
    // An unreadable reply compares equal to a default-built answer. The caller gets no separate
    // error value, and nothing of the reply is kept in part.
    EXPECT_EQ(parse_predict_reply(reply, compose_request()), PredictAnswer{}) << reply;
  }
  // The whole record is read whatever the kind: a bad "words" spoils a question reply too.
  EXPECT_EQ(parse_predict_reply(R"({"answers":[{"text":"森"}],"words":null})",
                                of_kind(PromptKind::Question)),
            PredictAnswer{});
}

// `count` copies of `text`.
std::string times(std::string_view text, std::size_t count) {
  // Repeats whole strings, so a Chinese character is not split and `count` means characters when
  // `text` holds one. A count of zero gives an empty string.
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += text;
  }
  return out;
}

// The table takes the code points on both sides of each boundary: 0x2029 is shown and 0x202A is
// not, 0x202E is not and 0x202F is again. Surrogates and the last two code points of a plane, such
// as 0x1FFFE, count as unshown too.
TEST(ReplyText, UnshownCodePoints) {
  const struct {
    char32_t c;
    bool unshown;
  } cases[] = {
      {0x00, true},      {0x09, true},    {0x1F, true},    {0x20, false},   {0x7E, false},
      {0x7F, true},      {0x80, true},    {0x9F, true},    {0xA0, false},   {0x200F, false},
      {0x2029, false},   {0x202A, true},  {0x202E, true},  {0x202F, false}, {0x2065, false},
      {0x2066, true},    {0x2069, true},  {0x206A, false}, {0xD800, true},  {0xDFFF, true},
      {0xE000, false},   {0xFDCF, false}, {0xFDD0, true},  {0xFDEF, true},  {0xFDF0, false},
      {0xFFFD, false},   {0xFFFE, true},  {0xFFFF, true},  {0x1FFFE, true}, {0x10FFFF, true},
      {0x10FFFD, false}, {0x4E2D, false},
  };
  for (const auto& c : cases) {
    // The cast makes the failure message print a hexadecimal number, since a char32_t cannot be
    // written to a narrow stream as one.
    EXPECT_EQ(internal::is_unshown_code_point(c.c), c.unshown) << std::hex << std::uint32_t(c.c);
  }
  // The limit counts characters, not bytes: 森林 takes six bytes but fits a limit of two.
  EXPECT_TRUE(internal::is_shown_text("森林", 2));
  EXPECT_FALSE(internal::is_shown_text("森林", 1));
  EXPECT_FALSE(internal::is_shown_text("\xE6\xA3", 8)); // cut inside a character
  // Tab, carriage return and line feed survive here, although the table above calls a tab unshown;
  // the control, the bidirectional mark and U+FFFE go. The literal is split before the d because a
  // hexadecimal escape would otherwise take it in as a further digit.
  EXPECT_EQ(internal::without_unshown_characters("a\tb\r\nc\x01"
                                                 "d\u202E\xEF\xBF\xBE"),
            "a\tb\r\ncd");
}

// What the service says goes into candidates, commits, the personal glossary and the frame:
// a text with a control, bidirectional or non-character, or too long for the window, never
// does, and one WARN per reply says so without quoting it.
TEST(PredictReplies, TextsThatCannotBeShownAreDroppedWithOneWarning) {
  // One character over the limit and exactly at it, so the third case shows that the limit itself
  // is still allowed.
  const std::string long_word = times("字", internal::kMaxWordChars + 1);
  const std::string longest_word = times("字", internal::kMaxWordChars);
  const struct {
    std::string reply;
    std::vector<std::string> words;
    std::optional<std::string> sentence;
    std::size_t refused;
  } cases[] = {
      {R"({"words":[{"text":"甲\u0000","pinyin":"jia a"},{"text":"乙\u202e丙","pinyin":"yi bing"},)"
       R"({"text":"丁\u0085丁","pinyin":"ding ding"},{"text":"戊\ufdd0","pinyin":"wu"},)"
       R"({"text":"\u2066己","pinyin":"ji"},{"text":"庚","pinyin":"geng"}]})",
       {"庚"},
       std::nullopt,
       5},
      {R"({"words":[{"text":"甲\t乙","pinyin":"jia yi"}],"sentence":"句\u0000子\u202e"})",
       {},
       std::nullopt,
       2},
      {R"({"words":[{"text":")" + long_word + R"(","pinyin":"zi"},{"text":")" + longest_word +
           R"(","pinyin":"zi"}],"sentence":")" + times("句", internal::kMaxSentenceChars + 1) +
           R"("})",
       {longest_word},
       std::nullopt,
       2},
      {R"({"sentence":")" + times("句", internal::kMaxSentenceChars) + R"("})",
       {},
       times("句", internal::kMaxSentenceChars),
       0},
      // Line breaks are cleaned away as before; nothing is refused.
      {R"({"words":[{"text":"泥\n嚎","pinyin":"ni hao"}],"sentence":"去\r\n吃饭"})",
       {"泥嚎"},
       "去吃饭",
       0},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so that a warning from an earlier reply is not counted again.
    base::ScopedLogCapture logs;
    const PredictAnswer answer = parse_predict_reply(c.reply, compose_request());
    EXPECT_EQ(texts(answer), c.words) << c.reply;
    EXPECT_EQ(answer.sentence, c.sentence) << c.reply;
    const auto warnings = logs->with_message("云端回复里有过长或带控制字符的文字，已舍去");
    // Five refused texts still give a single record, with the number in its "texts" field; a reply
    // with nothing refused gives none.
    ASSERT_EQ(warnings.size(), c.refused > 0 ? 1u : 0u) << c.reply;
    if (c.refused > 0) {
      EXPECT_EQ(warnings[0].level, base::LogLevel::Warn);
      ASSERT_NE(warnings[0].field("kind"), nullptr);
      EXPECT_EQ(*warnings[0].field("kind"), "Compose");
      ASSERT_NE(warnings[0].field("texts"), nullptr);
      EXPECT_EQ(*warnings[0].field("texts"), std::to_string(c.refused));
    }
  }
}

TEST(PredictReplies, AnswersAndTranslationsThatCannotBeShown) {
  PredictRequest question = of_kind(PromptKind::Question);
  // Raised above the number of answers, so that an absent one was refused and not cut off by the
  // limit.
  question.max_items = 9;
  const PredictAnswer answers = parse_predict_reply(
      R"({"answers":[{"text":"森\u0007","pinyin":"sen"},{"text":"淼","pinyin":"mi\u202eao"},)"
      R"({"text":"矗","pinyin":")" +
          times("a", internal::kMaxReadingChars + 1) + R"("},{"text":"焱","pinyin":"yàn"}]})",
      question);
  // A bad text costs the whole answer, a bad reading only the reading: 森 with a control character
  // is gone, while 淼 and 矗 stay without theirs.
  EXPECT_THAT(answers.words,
              ElementsAre(PredictedWord{.text = "淼", .syllables = {}, .reading = std::nullopt},
                          PredictedWord{.text = "矗", .syllables = {}, .reading = std::nullopt},
                          PredictedWord{.text = "焱", .syllables = {}, .reading = "yàn"}));

  // A translation keeps its tabs and line breaks and loses the other unshown characters; one
  // too long is not cut (half a text would be committed) but dropped.
  const PredictRequest translate = of_kind(PromptKind::Translate);
  // Cleaning comes with a warning even when a usable text remains, as with 句子, whose trailing
  // space is trimmed too. If nothing remains after cleaning, there is no sentence.
  const struct {
    std::string sentence; // as a JSON string's contents
    std::optional<std::string> expected;
    bool warned;
  } cases[] = {
      {R"(第一行\t甲\r\n第二行)", "第一行\t甲\r\n第二行", false},
      {R"(\u202e句\u0000子\u0085 )", "句子", true},
      {R"(\u0000\u202e)", std::nullopt, true},
      {times("译", internal::kMaxTranslationChars), times("译", internal::kMaxTranslationChars),
       false},
      {times("译", internal::kMaxTranslationChars + 1), std::nullopt, true},
  };
  for (const auto& c : cases) {
    base::ScopedLogCapture logs;
    EXPECT_EQ(parse_predict_reply(R"({"sentence":")" + c.sentence + R"("})", translate).sentence,
              c.expected)
        << c.sentence;
    const auto warnings = logs->with_message("云端回复里有过长或带控制字符的文字，已舍去");
    EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.sentence;
  }
}

// The ideographic space U+3000 separates syllables like an ordinary one, and two apostrophes in a
// row leave no empty syllable between them.
TEST(PredictReplies, SyllablesAndLineBreaks) {
  EXPECT_THAT(collect_pinyin_syllables("Xi'an\u3000 SHI''lǚ"),
              ElementsAre("xi", "an", "shi", "lǚ"));
  EXPECT_TRUE(collect_pinyin_syllables(" ' \t").empty());
  // Only carriage returns and line feeds are removed; the tab stays, which is why a Compose word
  // with a tab is refused while one with a line break is merely cleaned.
  EXPECT_EQ(strip_line_breaks("a\r\nb\tc\n"), "ab\tc");
}

} // namespace
} // namespace kestrune::predict::prompt_test
