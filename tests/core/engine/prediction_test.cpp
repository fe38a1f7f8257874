// Cloud predictions on the engine side: the requests built for the predictor, the answers taken
// back (current generation only, words that fit the typed pinyin, question answers that do not
// echo the question), and the cloud sentence accepted with Tab.
#include "kestrune/core/engine/prediction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrune/base/log.h"
#include "kestrune/core/history/commit_record.h"
#include "tests/core/engine/query_fixture.h"

namespace kestrune::core {
namespace {

using test::QueryFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Question answers and translations carry no syllables, hence the empty default; a compose answer
// without them is dropped.
PredictedWord word(std::string text, std::vector<std::string> syllables = {}) {
  return PredictedWord{.text = std::move(text), .syllables = std::move(syllables)};
}

// Keeps order and duplicates, so a comparison also checks the order of the words.
std::vector<std::string> texts_of(const std::vector<PredictedWord>& words) {
  std::vector<std::string> texts;
  for (const PredictedWord& w : words) {
    texts.push_back(w.text);
  }
  return texts;
}

// The query fixture with a recording predictor installed, driven as the dispatcher drives it.
struct Cloud {
  QueryFixture f;
  testing::RecordingPredictor* predictor = nullptr;

  // The settings are stored before the engine receives the predictor, and the pointer is taken
  // before ownership moves. It is valid as long as the engine keeps this predictor.
  explicit Cloud(PredictSettings settings = NoopPredictor{}.settings()) {
    auto recording = std::make_unique<testing::RecordingPredictor>(f.log);
    recording->configured = settings;
    predictor = recording.get();
    f.engine.set_predictor(std::move(recording));
  }

  // Types the keys, queries and asks the cloud, as after a refresh.
  bool type(std::string_view keys, const std::optional<CaretContext>& around = std::nullopt) {
    // Keys are added to what is already composed, so type("ni") followed by type("hao") asks about
    // "nihao". The result tells whether a request was sent.
    f.type(keys);
    const QueryResult result = f.query();
    return request_cloud_prediction(f.engine, around, result.candidates);
  }

  // An answer to the latest request.
  void answer(std::vector<PredictedWord> words, std::optional<std::string> sentence = {}) {
    // The generation is read at the moment of the call, so an answer queued before further typing
    // carries the older number.
    answer_for(f.engine.generation, std::move(words), std::move(sentence));
  }
  void answer_for(std::uint64_t sequence, std::vector<PredictedWord> words,
                  std::optional<std::string> sentence = {}) {
    // This just queues the result; nothing reaches the engine until take_prediction is called.
    predictor->results.push_back(PredictResult{
        .sequence = sequence, .words = std::move(words), .sentence = std::move(sentence)});
  }

  // Picks out the prediction events, so other kinds of event in the same log do not disturb the
  // comparison.
  std::vector<PredictionEvent> prediction_events() const {
    std::vector<PredictionEvent> events;
    for (const InputEvent& event : f.input_log->events) {
      if (const auto* prediction = std::get_if<PredictionEvent>(&event)) {
        events.push_back(*prediction);
      }
    }
    return events;
  }
};

TEST(PredictionRequestTest, ComposeRequestCarriesTheContextTheReadingAndTheLocalHints) {
  // The limits are small enough to cut the context. A lookback of 3 keeps the last three
  // characters before the caret, "很好，", and a lookahead of 2 keeps the first two after it, "谢谢".
  Cloud cloud(PredictSettings{.lookback = 3, .lookahead = 2, .slots = 2, .max_items = 4});
  cloud.f.type("nihao");
  // Seven candidates are offered and the request takes the first five, in their order.
  const std::vector<CandidateItem> candidates = {{.text = "你好"}, {.text = "你"}, {.text = "拟"},
                                                 {.text = "泥"},   {.text = "尼"}, {.text = "逆"},
                                                 {.text = "腻"}};
  ASSERT_TRUE(request_cloud_prediction(
      cloud.f.engine, CaretContext{.before = "今天天气很好，", .after = "谢谢大家"}, candidates));
  ASSERT_EQ(cloud.predictor->requests.size(), 1u);
  // The whole request is compared, so a field filled by mistake, such as the text of a
  // translation, also fails the test. The sequence equals the engine's generation, by which the
  // answer is matched later.
  EXPECT_EQ(cloud.predictor->requests[0],
            (PredictRequest{.before = "很好，",
                            .after = "谢谢",
                            .pinyin = "ni'hao",
                            .letters = "nihao",
                            .local_candidates = {"你好", "你", "拟", "泥", "尼"},
                            .local_sentence = "你好",
                            .sequence = cloud.f.engine.generation,
                            .syllables = 2,
                            .max_items = 4,
                            .want_sentence = true,
                            .kind = PromptKind::Compose}));
  EXPECT_EQ(cloud.f.engine.prediction_kind, PromptKind::Compose);
  // The engine remembers the keys as typed, while the request carries the reading cut by
  // apostrophes, "ni'hao".
  EXPECT_EQ(cloud.f.engine.prediction_pinyin, "nihao");

  // Without the surrounding text, and with a predictor that wants no sentence.
  Cloud plain(PredictSettings{.slots = 1, .max_items = 3, .sentence = false});
  ASSERT_TRUE(plain.type("nihao"));
  EXPECT_EQ(plain.predictor->requests[0].before, "");
  EXPECT_EQ(plain.predictor->requests[0].after, "");
  EXPECT_EQ(plain.predictor->requests[0].max_items, 3u);
  // The sentence setting of the predictor decides this flag; the compose request above asked for
  // one under the default.
  EXPECT_FALSE(plain.predictor->requests[0].want_sentence);
}

TEST(PredictionRequestTest, PinyinOfTheRequestFollowsTheFirstReading) {
  const struct {
    std::string_view keys;
    std::string_view pinyin;
    std::string_view letters;
    std::uint64_t syllables;
    std::string_view local_sentence;
  } cases[] = {
      {"zhongguo", "zhong'guo", "zhongguo", 2, "中国"},
      {"xi'an", "xi'an", "xian", 2, "西安"},
      {"nihaov", "ni'hao'v", "nihaov", 2, "你好"}, // the unread rest follows the syllables
      {"ii", "ii", "ii", 0, ""},                   // nothing parses
  };
  // The pinyin field joins the parts with apostrophes and the letters field has none, so "xi'an"
  // is sent with the letters "xian". The syllable count covers what was parsed: "nihaov" has 2,
  // although the "v" is still in both strings. Keys that do not parse at all are sent as they are,
  // with a count of 0 and no local sentence.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Cloud cloud;
    ASSERT_TRUE(cloud.type(c.keys));
    const PredictRequest& request = cloud.predictor->requests.back();
    EXPECT_EQ(request.pinyin, c.pinyin);
    EXPECT_EQ(request.letters, c.letters);
    EXPECT_EQ(request.syllables, c.syllables);
    EXPECT_EQ(request.local_sentence, c.local_sentence);
    EXPECT_EQ(cloud.f.engine.prediction_pinyin, c.keys);
  }
}

TEST(PredictionRequestTest, KeysThatAskNothingStillMakeEarlierAnswersStale) {
  const struct {
    std::string_view name;
    std::string_view keys;
    bool english_mode = false;
  } cases[] = {
      {"one letter", "n"},
      {"one letter and an apostrophe", "n'"},
      {"question prefix and one letter", "un"},
      {"expression key", "vnihao"},
      {"not pinyin", "ni2hao"},
      {"code point after the question key", "u4e00"},
      {"code point after a question mark", "?+abcd"},
      {"English mode", "nihao", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cloud cloud;
    cloud.f.engine.english_mode = c.english_mode;
    const std::uint64_t before = cloud.f.engine.generation;
    // The queued answer carries the generation from before the typing, so it is current until the
    // keys change.
    cloud.answer({word("你好", {"ni", "hao"})}); // on its way for the earlier keys
    EXPECT_FALSE(cloud.type(c.keys));
    EXPECT_THAT(cloud.predictor->requests, IsEmpty());
    // The number has to rise even though nothing is sent. If it stayed at its old value, the
    // queued answer would match it and be taken for the new keys.
    EXPECT_EQ(cloud.f.engine.generation, before + 1);
    EXPECT_FALSE(take_prediction(cloud.f.engine));
  }
}

TEST(PredictionRequestTest, DisabledPredictorAndPrivateFieldsSendNothing) {
  Cloud disabled;
  disabled.predictor->enabled = false;
  const std::uint64_t generation = disabled.f.engine.generation;
  EXPECT_FALSE(disabled.type("nihao"));
  EXPECT_FALSE(request_selection_translation(disabled.f.engine, "你好"));
  // A disabled predictor leaves the generation alone, unlike keys that merely ask nothing.
  EXPECT_EQ(disabled.f.engine.generation, generation);
  EXPECT_THAT(disabled.predictor->requests, IsEmpty());

  Cloud hidden;
  hidden.f.engine.set_private_mode(true);
  // Read after private mode is entered, so that a change made by the switch itself is not counted
  // against the calls below.
  const std::uint64_t entered = hidden.f.engine.generation;
  EXPECT_FALSE(hidden.type("nihao", CaretContext{.before = "密码"}));
  EXPECT_FALSE(request_selection_translation(hidden.f.engine, "你好"));
  EXPECT_EQ(hidden.f.engine.generation, entered);
  EXPECT_THAT(hidden.predictor->requests, IsEmpty());
}

TEST(PredictionRequestTest, QuestionRequestAsksWithoutContextOrSentence) {
  for (std::string_view keys : {"unihao", "?nihao"}) {
    SCOPED_TRACE(keys);
    Cloud cloud;
    // The surrounding text is passed in on purpose: the request must leave it out although it is
    // available.
    ASSERT_TRUE(cloud.type(keys, CaretContext{.before = "前文", .after = "后文"}));
    const PredictRequest& request = cloud.predictor->requests.back();
    EXPECT_EQ(request.kind, PromptKind::Question);
    EXPECT_EQ(request.before, "");
    EXPECT_EQ(request.after, "");
    EXPECT_EQ(request.letters, "nihao");
    EXPECT_EQ(request.pinyin, "ni'hao");
    EXPECT_EQ(request.local_sentence, "你好");
    EXPECT_EQ(request.syllables, 2u);
    EXPECT_FALSE(request.want_sentence);
    EXPECT_EQ(cloud.f.engine.prediction_kind, PromptKind::Question);
    // The local reading of the letters, 你好, is kept as the question's text, while the remembered
    // keys still include the "u" or "?" that opened it.
    EXPECT_EQ(cloud.f.engine.prediction_text, "你好");
    EXPECT_EQ(cloud.f.engine.prediction_pinyin, keys);
  }
}

TEST(PredictionRequestTest, DoublePinyinIsSentAndCheckedInFullPinyin) {
  Cloud cloud;
  cloud.f.engine.set_shuangpin_scheme(static_cast<std::uint8_t>(ShuangpinScheme::Xiaohe));
  // In this scheme "v" is zh, "s" is ong and "o" after "g" is uo, so four keys decode to the eight
  // letters of "zhongguo".
  ASSERT_TRUE(cloud.type("vsgo"));
  const PredictRequest& request = cloud.predictor->requests.back();
  EXPECT_EQ(request.letters, "zhongguo");
  EXPECT_EQ(request.pinyin, "zhong'guo");
  EXPECT_EQ(request.syllables, 2u);
  EXPECT_EQ(request.local_sentence, "中国");
  EXPECT_EQ(cloud.f.engine.prediction_pinyin, "vsgo");

  // The answer's words are measured against the decoded spelling, not the keys.
  cloud.answer({word("中国", {"zhong", "guo"}), word("你好", {"ni", "hao"})});
  const auto result = take_prediction(cloud.f.engine);
  ASSERT_TRUE(result);
  EXPECT_THAT(texts_of(result->words), ElementsAre("中国"));

  // Under double pinyin "u" is an ordinary key; only "?" opens a question.
  Cloud question;
  question.f.engine.set_shuangpin_scheme(static_cast<std::uint8_t>(ShuangpinScheme::Xiaohe));
  // The "?" is taken off before decoding, so "vsgo" still reads as zhongguo.
  ASSERT_TRUE(question.type("?vsgo"));
  EXPECT_EQ(question.predictor->requests.back().kind, PromptKind::Question);
  EXPECT_EQ(question.predictor->requests.back().letters, "zhongguo");
}

TEST(PredictionRequestTest, TranslationRequestCarriesTheTrimmedTextAndTheTargetLanguage) {
  const struct {
    std::string_view text;
    Language learning;
    std::string_view trimmed;
    std::string_view target;
  } cases[] = {
      {"  hello world\n", Language::English, "hello world", "zh"},
      {"你好", Language::English, "你好", "en"},
      {"\u3000你好\u3000", Language::Japanese, "你好", "ja"},
      {"你好", Language::Chinese, "你好", "en"},
  };
  // Text in another language goes into Chinese, and Chinese text goes into the language being
  // learned. When that language is Chinese itself, English takes its place, since translating into
  // the same language would be pointless. Trimming covers the ideographic space U+3000 as well as
  // ASCII blanks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Cloud cloud;
    // The builder call consumes the engine and returns it, so the result is assigned back. The
    // recording predictor moves along with it, which keeps cloud.predictor usable below.
    cloud.f.engine = std::move(cloud.f.engine)
                         .with_translator(std::make_unique<testing::RecordingTranslator>(
                             cloud.f.log, "translator", c.learning));
    cloud.f.type("nihao"); // a composition does not leak into the request
    const std::uint64_t generation = cloud.f.engine.generation;
    ASSERT_TRUE(request_selection_translation(cloud.f.engine, c.text));
    EXPECT_EQ(cloud.f.engine.generation, generation + 1);
    ASSERT_EQ(cloud.predictor->requests.size(), 1u);
    // Pinyin, letters and local candidates must be empty although "nihao" is being composed. The
    // translation is asked for as one sentence with a single item.
    EXPECT_EQ(cloud.predictor->requests[0],
              (PredictRequest{.text = std::string(c.trimmed),
                              .target_language = std::string(c.target),
                              .sequence = generation + 1,
                              .max_items = 1,
                              .want_sentence = true,
                              .kind = PromptKind::Translate}));
    EXPECT_EQ(cloud.f.engine.prediction_kind, PromptKind::Translate);
  }

  Cloud blank;
  const std::uint64_t generation = blank.f.engine.generation;
  EXPECT_FALSE(request_selection_translation(blank.f.engine, " \t\u3000\n"));
  // Text that is blank after trimming is refused before the generation moves, so an answer still
  // on its way stays valid.
  EXPECT_EQ(blank.f.engine.generation, generation);
  EXPECT_THAT(blank.predictor->requests, IsEmpty());
}

TEST(TakePredictionTest, OnlyAnswersOfTheCurrentGenerationAreTaken) {
  base::ScopedLogCapture logs;
  Cloud cloud;
  ASSERT_TRUE(cloud.type("ni"));
  const std::uint64_t first = cloud.f.engine.generation;
  // The composition is now "nihao". The second request raised the generation, which makes any
  // answer to "ni" outdated.
  ASSERT_TRUE(cloud.type("hao"));
  const std::uint64_t second = cloud.f.engine.generation;
  ASSERT_GT(second, first);

  // Nothing yet; then the late answer to "ni" and the answer to "nihao" arrive together.
  EXPECT_FALSE(take_prediction(cloud.f.engine));
  cloud.answer_for(first, {word("你", {"ni"})});
  cloud.answer_for(second, {word("你好", {"ni", "hao"})}, "你好吗");
  // A single call goes past the outdated answer and returns the current one. Both are used up, so
  // the next call finds nothing.
  const auto result = take_prediction(cloud.f.engine);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->sequence, second);
  EXPECT_THAT(texts_of(result->words), ElementsAre("你好"));
  EXPECT_EQ(result->sentence, "你好吗");
  EXPECT_FALSE(take_prediction(cloud.f.engine));

  const auto stale = logs->with_message("丢弃过期的联想结果");
  ASSERT_EQ(stale.size(), 1u);
  EXPECT_EQ(stale[0].level, base::LogLevel::Debug);
  EXPECT_EQ(stale[0].target, "kestrune_core::engine::prediction");
  // The log entry holds both numbers: the one the answer came with and the one the engine was at.
  EXPECT_EQ(*stale[0].field("sequence"), std::to_string(first));
  EXPECT_EQ(*stale[0].field("current"), std::to_string(second));

  // An answer that comes after the next keys were typed is dropped too.
  ASSERT_TRUE(cloud.type("ma"));
  // This answer was current a moment ago; typing "ma" raised the generation beyond its number.
  cloud.answer_for(second, {word("你好", {"ni", "hao"})});
  EXPECT_FALSE(take_prediction(cloud.f.engine));
  // So is one of a predictor replaced since.
  ASSERT_TRUE(cloud.type("a"));
  cloud.answer({word("你好", {"ni", "hao"})});
  auto replacement = std::make_unique<testing::RecordingPredictor>(cloud.f.log);
  // The queued answer is carried over to the new predictor, so its refusal comes from the change
  // of predictor and not from an empty queue. It has to be moved first, because cloud.predictor
  // points to the object that set_predictor replaces.
  replacement->results = std::move(cloud.predictor->results);
  cloud.f.engine.set_predictor(std::move(replacement));
  EXPECT_FALSE(take_prediction(cloud.f.engine));
}

// The allowance grows with the typed letters. For "xia", "xie" is one edit away and is refused, as
// three letters allow none. The nine letters of "nihaomama" allow one: "nihaomame" costs 1 and
// stays, "nihaomemo" costs 2 and goes. The ten letters of "woxihuanni" allow two: "woxihuangnin"
// adds two letters and stays, and with "wu" for "wo" it costs 3.
TEST(TakePredictionTest, WordsMustFitTheTypedPinyinWithinTheTolerance) {
  const struct {
    std::string_view keys;
    PredictedWord word;
    bool kept;
  } cases[] = {
      // Three letters or fewer: the syllables must spell the letters exactly.
      {"xia", word("下", {"xia"}), true},
      {"xia", word("西啊", {"xi", "a"}), true},
      {"xi'a", word("西啊", {"xi", "a"}), true},
      {"xia", word("谢", {"xie"}), false},
      // Four to nine letters: one edit.
      {"xian", word("想", {"xiang"}), true},
      {"nihao", word("你好", {"ni", "hao"}), true},
      {"nihao", word("你们", {"ni", "men"}), false},
      {"nihaomama", word("你好妈么", {"ni", "hao", "ma", "me"}), true},
      {"nihaomama", word("你好么莫", {"ni", "hao", "me", "mo"}), false},
      // Ten to fifteen letters: two edits.
      {"woxihuanni", word("我喜欢您", {"wo", "xi", "huang", "nin"}), true},
      {"woxihuanni", word("屋喜欢您", {"wu", "xi", "huang", "nin"}), false},
      // The word itself must be well formed.
      {"nihao", word("你好", {"nihao"}), false},     // two characters, one syllable
      {"nihao", word("你", {"ni", "hao"}), false},   // one character, two syllables
      {"nihao", word("你好", {"ni", "hx"}), false},  // not a syllable
      {"nihao", word("你好", {"ni", ""}), false},    // an empty syllable
      {"nihao", word("你好", {"ni", "HAO"}), false}, // not lower case
      {"nihao", word("你好"), false},                // no syllables at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " " + c.word.text);
    Cloud cloud;
    ASSERT_TRUE(cloud.type(c.keys));
    cloud.answer({c.word});
    const auto result = take_prediction(cloud.f.engine);
    // A result comes back even when its one word is refused; just its word list is empty.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->words.size(), c.kept ? 1u : 0u);
  }
}

TEST(TakePredictionTest, DroppedWordsAreLoggedAndKeptWordsKeepTheirOrder) {
  base::ScopedLogCapture logs;
  Cloud cloud;
  ASSERT_TRUE(cloud.type("nihao"));
  // The word in the middle fails, since "men" is three edits from "hao" and five letters allow
  // one. The words on both sides must close up without changing places.
  cloud.answer(
      {word("你好", {"ni", "hao"}), word("你们", {"ni", "men"}), word("拟好", {"ni", "hao"})});
  const auto result = take_prediction(cloud.f.engine);
  ASSERT_TRUE(result);
  EXPECT_THAT(texts_of(result->words), ElementsAre("你好", "拟好"));
  const auto dropped = logs->with_message("云端词与拼音不符，丢弃");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].level, base::LogLevel::Debug);
  EXPECT_EQ(dropped[0].target, "kestrune_core::engine::prediction");
  EXPECT_EQ(*dropped[0].field("text"), "你们");
  // The syllables are joined by a blank in the log entry, so the cut the cloud proposed stays
  // visible.
  EXPECT_EQ(*dropped[0].field("syllables"), "ni men");

  // The input log learns what survived.
  EXPECT_THAT(cloud.prediction_events(),
              ElementsAre(PredictionEvent{.scope = "nihao", .words = {"你好", "拟好"}}));
}

// With zero slots even a word that fits is removed, while a sentence is still kept. The answer is
// returned to the caller in each case; whether it is logged depends on a word or a sentence being
// left.
TEST(TakePredictionTest, PredictionIsLoggedOnlyWhenSomethingSurvived) {
  const struct {
    std::string_view name;
    std::uint64_t slots;
    std::vector<PredictedWord> words;
    std::optional<std::string> sentence;
    std::vector<std::string> kept;
    bool logged;
  } cases[] = {
      {"words and a sentence", 2, {word("你好", {"ni", "hao"})}, "你好吗", {"你好"}, true},
      {"no slots keep only the sentence", 0, {word("你好", {"ni", "hao"})}, "你好吗", {}, true},
      {"no slots and no sentence", 0, {word("你好", {"ni", "hao"})}, {}, {}, false},
      {"every word dropped", 2, {word("你们", {"ni", "men"})}, {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two slots give max_items 4, and zero slots give 3, so the item limit stays above zero even
    // in the cases without slots.
    Cloud cloud(
        PredictSettings{.slots = c.slots, .max_items = std::max<std::uint64_t>(c.slots, 1) + 2});
    ASSERT_TRUE(cloud.type("nihao"));
    cloud.answer(c.words, c.sentence);
    const auto result = take_prediction(cloud.f.engine);
    ASSERT_TRUE(result);
    EXPECT_EQ(texts_of(result->words), c.kept);
    EXPECT_EQ(result->sentence, c.sentence);
    if (c.logged) {
      EXPECT_THAT(
          cloud.prediction_events(),
          ElementsAre(PredictionEvent{.scope = "nihao", .words = c.kept, .sentence = c.sentence}));
    } else {
      EXPECT_THAT(cloud.prediction_events(), IsEmpty());
    }
  }
}

TEST(TakePredictionTest, TextsThatWouldBreakTheLearnedFilesAreDropped) {
  // Compose: such words and sentences never reach a candidate, the Tab key or the input log.
  Cloud cloud;
  ASSERT_TRUE(cloud.type("nihao"));
  // "你" followed by a control character counts as two characters and has two fitting syllables, so
  // the pinyin check alone would let these words through. The character itself has to be what
  // rejects them.
  cloud.answer({word("你\t", {"ni", "hao"}), word("你\n", {"ni", "hao"}),
                word("你\r", {"ni", "hao"}), word("", {}), word("你好", {"ni", "hao"})},
               "你好\n吗");
  auto result = take_prediction(cloud.f.engine);
  ASSERT_TRUE(result);
  EXPECT_THAT(texts_of(result->words), ElementsAre("你好"));
  // The sentence is removed as a whole rather than cut at the line break.
  EXPECT_EQ(result->sentence, std::nullopt);
  EXPECT_THAT(cloud.prediction_events(),
              ElementsAre(PredictionEvent{.scope = "nihao", .words = {"你好"}}));

  const struct {
    std::string_view name;
    std::optional<std::string> sentence;
  } sentences[] = {{"tab", "你好\t吗"}, {"carriage return", "你好吗\r"}, {"empty", ""}};
  for (const auto& c : sentences) {
    SCOPED_TRACE(c.name);
    Cloud only;
    ASSERT_TRUE(only.type("nihao"));
    only.answer({}, c.sentence);
    result = take_prediction(only.f.engine);
    ASSERT_TRUE(result);
    // An empty sentence becomes no sentence, just like one with a control character. Nothing is
    // then left to log.
    EXPECT_EQ(result->sentence, std::nullopt);
    EXPECT_THAT(only.prediction_events(), IsEmpty());
  }

  // Question answers become candidates too.
  Cloud question;
  ASSERT_TRUE(question.type("unihao"));
  // Neither word has syllables, which is fine for a question. The first is dropped for its line
  // break, not for its missing pinyin.
  question.answer({word("晴天\n多云"), word("晴天")});
  result = take_prediction(question.f.engine);
  ASSERT_TRUE(result);
  EXPECT_THAT(texts_of(result->words), ElementsAre("晴天"));
}

TEST(TakePredictionTest, QuestionAnswersThatEchoTheQuestionAreDropped) {
  Cloud cloud;
  ASSERT_TRUE(cloud.type("unihao")); // the question is 你好
  PredictedWord answer = word("您好");
  answer.reading = "nín hǎo";
  cloud.answer({word("你好"), answer, word("你好吗？"), word("嗯")}, "不会用到");
  const auto result = take_prediction(cloud.f.engine);
  ASSERT_TRUE(result);
  // 你好 repeats the question and 你好吗？ asks back. 您好 stays, as it is neither, and the comparison of
  // whole words shows that its reading is passed on untouched.
  EXPECT_EQ(result->words, (std::vector<PredictedWord>{answer, word("嗯")}));
  EXPECT_EQ(result->sentence, "不会用到");           // only the words are filtered
  EXPECT_THAT(cloud.prediction_events(), IsEmpty()); // answers are not logged as predictions
}

TEST(TakePredictionTest, AnswersOutsideComposeAreNotMeasuredAgainstThePinyin) {
  // A translation comes back as it is.
  Cloud translate;
  ASSERT_TRUE(request_selection_translation(translate.f.engine, "hello"));
  // This word has no syllables and would be dropped as a compose answer; here it must survive.
  translate.answer({word("你好")}, "你好");
  auto result = take_prediction(translate.f.engine);
  ASSERT_TRUE(result);
  EXPECT_THAT(texts_of(result->words), ElementsAre("你好"));
  EXPECT_EQ(result->sentence, "你好");

  // A compose answer that arrives once the keys have turned into a question.
  Cloud cloud;
  ASSERT_TRUE(cloud.type("nihao"));
  // The keys become "?nihao" without a new request, so the answer below still has the current
  // number. 你们 would fail against "nihao", and it is kept because the check looks at the
  // composition as it is when the answer is taken.
  cloud.f.engine.composition.cursor_home();
  cloud.f.engine.composition.insert_char('?');
  cloud.answer({word("你们", {"ni", "men"})});
  result = take_prediction(cloud.f.engine);
  ASSERT_TRUE(result);
  EXPECT_THAT(texts_of(result->words), ElementsAre("你们"));
}

// The letters are cut into as many non-empty pieces as there are syllables, and the edits of the
// pieces are added up. For "xian" against xian and an, the cut xi|an costs 2 + 0 and xia|n costs 1
// + 1, so the cheapest is 2. For "nh" against ni and hao, n|h costs 1 + 2 = 3. One letter cannot
// fill two pieces, which gives kNoCloudWordFit instead of a number of edits.
TEST(CloudWordTest, CostIsTheCheapestCutOfTheLettersAmongTheSyllables) {
  using S = std::vector<std::string>;
  const struct {
    std::string_view letters;
    S syllables;
    std::uint64_t cost;
  } cases[] = {
      {"zhongguo", {"zhong", "guo"}, 0},
      {"zhong'guo", {"zhong", "guo"}, 0}, // apostrophes are not typed letters
      {"zhonguo", {"zhong", "guo"}, 1},
      {"zhongguo", {"zong", "guo"}, 1},
      {"xian", {"xi", "an"}, 0},
      {"xian", {"xian", "an"}, 2},
      {"nihao", {"ni"}, 3},
      {"nh", {"ni", "hao"}, 3},
      {"n", {"ni", "hao"}, kNoCloudWordFit}, // fewer letters than syllables
      {"", {"a"}, kNoCloudWordFit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letters);
    EXPECT_EQ(cloud_word_cost(c.letters, c.syllables), c.cost);
  }
}

// The long question has seven characters and its first half is the first three, 今天天, so 今天天晴
// counts as an echo. 今天天气怎么样呢 has eight characters and falls under the length rule. Neither rule
// applies to the two-character question: 你好呀朋友 is longer and contains 你, yet it is kept. Asking
// back still counts there, as 你好吗 and 哪个都行 show.
TEST(CloudWordTest, EchoesQuestion) {
  const struct {
    std::string_view answer;
    std::string_view question;
    bool echoes;
  } cases[] = {
      {"今天天气怎么样", "今天天气怎么样", true}, // the question itself
      {"  ", "今天天气怎么样", true},             // nothing
      {" 今天天气怎么样 ", "今天天气怎么样", true},
      {"今天天气怎么样呢", "今天天气怎么样", true}, // as long as the question or longer
      {"今天天晴", "今天天气怎么样", true},         // holds its first half
      {"晴，多云", "今天天气怎么样", false},
      {"晴朗", "今天天气怎么样", false},
      {"你说什么", "今天天气怎么样", true}, // asks back
      {"是吗？", "今天天气怎么样", true},
      {"好吗", "今天天气怎么样", false}, // too short to ask back
      {"你好", "你好", true},
      {"你好呀朋友", "你好", false}, // a short question has no length rule
      {"你好吗", "你好", true},
      {"哪个都行", "你好", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " / " + std::string(c.question));
    EXPECT_EQ(echoes_question(c.answer, c.question), c.echoes);
  }
}

// A language model that knows the words of the accepted sentences, so that they are cut into
// these words.
std::unique_ptr<testing::RecordingNgramModel> sentence_model(const testing::CallLog& log) {
  auto model = std::make_unique<testing::RecordingNgramModel>(log);
  // A key is the previous word, a bar and the word, with <s> for the start of a sentence. 走 is
  // listed after <s> because a new clause begins there.
  model->scores = {{"<s>|我们", -1.0},
                   {"我们|一起", -1.0},
                   {"<s>|走", -1.0},
                   {"走|吧", -1.0},
                   {"<s>|你好", -1.0}};
  return model;
}

struct Accepting : Cloud {
  // The Cloud part is complete before this body runs, so f.log already exists. The engine is
  // consumed by the builder and has to be assigned back.
  Accepting() { f.engine = std::move(f.engine).with_ngram_model(sentence_model(f.log)); }
};

TEST(AcceptSentenceTest, SentenceIsCommittedAndLearnedClauseByClause) {
  base::ScopedLogCapture logs;
  Accepting a;
  a.f.type("womenyiqizouba");
  a.f.query();
  // Gives the sentence a word to follow, so the first transition must start from 今天.
  a.f.engine.commit_context.push_committed_word("今天", {"jin", "tian"}, false);
  EXPECT_EQ(accept_sentence_completion(a.f.engine, "我们一起。走吧"), "我们一起。走吧");

  // Each clause starts afresh; nothing but transitions is learned.
  EXPECT_THAT(a.f.calls("learner.record_transition"),
              ElementsAre("learner.record_transition(今天/-, 我们, 1)",
                          "learner.record_transition(我们/今天, 一起, 1)",
                          "learner.record_transition(-/-, 走, 1)",
                          "learner.record_transition(走/-, 吧, 1)"));
  EXPECT_THAT(a.f.calls("learner.record_choice"), IsEmpty());
  EXPECT_THAT(a.f.calls("learner.record_input_choice"), IsEmpty());
  EXPECT_THAT(a.f.calls("learner.record_user_word"), IsEmpty());

  // The sentence ends in a Han character: its last word is the previous word of the next one.
  ASSERT_TRUE(a.f.engine.commit_context.previous);
  EXPECT_EQ(a.f.engine.commit_context.previous->text, "吧");
  // Both context words come from the second clause; nothing from before 。 is left in them.
  EXPECT_EQ(a.f.engine.commit_context.earlier, "走");
  EXPECT_TRUE(a.f.engine.composition.empty());
  EXPECT_EQ(a.f.engine.history.text(), "我们一起。走吧");
  EXPECT_FALSE(a.f.engine.last_char_digit);

  ASSERT_EQ(a.f.input_log->events.size(), 1u);
  const auto* commit = std::get_if<CommitEvent>(&a.f.input_log->events[0]);
  ASSERT_TRUE(commit);
  EXPECT_EQ(commit->keys, "womenyiqizouba");
  EXPECT_EQ(commit->text, "我们一起。走吧");
  EXPECT_EQ(commit->source, CommitSource::CloudSentence);
  // The full stop is not counted among the six Han characters, whereas the record below has a
  // length of seven because it counts every character of the text.
  EXPECT_THAT(a.f.usage->counts,
              ElementsAre(UsageCounts{.hanzi = 6, .zh_words = 4, .en_words = 0, .commits = 1}));

  ASSERT_EQ(a.f.engine.commit_records.size(), 1u);
  const CommitRecord& record = a.f.engine.commit_records[0];
  EXPECT_EQ(record.text, "我们一起。走吧");
  EXPECT_EQ(record.pinyin, "womenyiqizouba");
  EXPECT_EQ(record.char_count, 7u);
  // The shared id ties the record to its commit event, so a later retraction can name the commit
  // it takes back.
  EXPECT_EQ(record.commit_id, commit->id);
  EXPECT_EQ(record.chosen_word, std::nullopt);
  EXPECT_EQ(record.run_choice, std::nullopt);
  EXPECT_THAT(record.typos, IsEmpty());
  // The record holds the same four transitions the learner was given, so they can be undone
  // together. A field that is not set, such as the previous word of 走, stands for the start of a
  // clause.
  EXPECT_THAT(record.transitions,
              ElementsAre(PendingTransition{.word = "我们", .previous = "今天", .times = 1},
                          PendingTransition{
                              .word = "一起", .earlier = "今天", .previous = "我们", .times = 1},
                          PendingTransition{.word = "走", .times = 1},
                          PendingTransition{.word = "吧", .previous = "走", .times = 1}));
  // The transitions have moved into the record; any left here could be counted again with a later
  // commit.
  EXPECT_THAT(a.f.engine.pending_transitions, IsEmpty());

  const auto learned = logs->with_message("整句补全已记入个人 n-gram");
  ASSERT_EQ(learned.size(), 1u);
  EXPECT_EQ(*learned[0].field("clauses"), "2");
}

// A final Han character or digit keeps the last word as context; a punctuation mark, an emoji or a
// text without known words clears it.
TEST(AcceptSentenceTest, HowTheSentenceEndsDecidesTheNextWordsContext) {
  const struct {
    std::string_view sentence;
    std::optional<std::string> previous; // the previous word afterwards
    bool digit;
  } cases[] = {
      {"你好", "你好", false},         {"你好。", std::nullopt, false},
      {"你好！", std::nullopt, false}, {"你好😀", std::nullopt, false},
      {"你好7", "你好", true},        // a digit does not end the sentence
      {"hello", std::nullopt, false}, // nothing the model cuts: the context starts over
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    Accepting a;
    a.f.type("nihao");
    // With 今天 in place beforehand, an empty previous word proves that the context was cleared and
    // not merely never set.
    a.f.engine.commit_context.push_committed_word("今天", {"jin", "tian"}, false);
    accept_sentence_completion(a.f.engine, c.sentence);
    const auto& previous = a.f.engine.commit_context.previous;
    EXPECT_EQ(previous ? std::optional<std::string>(previous->text) : std::nullopt, c.previous);
    EXPECT_EQ(a.f.engine.last_char_digit, c.digit);
  }
}

TEST(AcceptSentenceTest, KeysAfterTheCursorStayComposed) {
  Accepting a;
  a.f.type("nihaoma");
  // The cursor divides the keys into "nihao" and "ma", and the sentence replaces the first part
  // alone.
  a.f.engine.composition.set_cursor(5);
  accept_sentence_completion(a.f.engine, "你好");
  EXPECT_EQ(a.f.engine.composition.text(), "ma");
  // The cursor ends up behind the remaining keys, so typing goes on at the end of "ma".
  EXPECT_EQ(a.f.engine.composition.cursor(), 2u);
  // More keys follow, so the run stays open.
  EXPECT_TRUE(a.f.engine.commit_context.run_open);
  ASSERT_EQ(a.f.engine.commit_records.size(), 1u);
  EXPECT_EQ(a.f.engine.commit_records[0].pinyin, "nihao");
}

TEST(AcceptSentenceTest, AWrongEarlierChoiceIsRetractedFirst) {
  Accepting a;
  a.f.type("nihao");
  // The record is built by hand with id 7 and a length of two characters, which is why it takes
  // two erasures to remove it completely.
  CommitRecord wrong{
      .text = "拟好", .pinyin = "nihao", .chosen_word = "拟好", .char_count = 2, .commit_id = 7};
  a.f.engine.commit_records.push_back(wrong);
  // The user erased it again, which took it back.
  a.f.engine.erase_committed_char();
  a.f.engine.erase_committed_char();
  // Two erasures lead to one retraction, since the choice is taken back per record and not per
  // character.
  EXPECT_THAT(a.f.calls("learner.retract_choice"), ElementsAre("learner.retract_choice(拟好)"));
  accept_sentence_completion(a.f.engine, "你好");
  ASSERT_EQ(a.f.input_log->events.size(), 2u);
  // The retract event is written when the replacement is known, because it names the new text as
  // well. It comes ahead of the commit event and refers to the old commit by its id, 7.
  EXPECT_EQ(a.f.input_log->events[0],
            InputEvent(RetractEvent{.of = 7, .text = "拟好", .chosen = "你好"}));
  EXPECT_TRUE(std::holds_alternative<CommitEvent>(a.f.input_log->events[1]));
  // The learner has already taken the choice back, so accepting the sentence must not do it a
  // second time.
  EXPECT_THAT(a.f.calls("learner.retract_choice"), ElementsAre("learner.retract_choice(拟好)"));
}

TEST(AcceptSentenceTest, PrivateFieldLearnsAndLogsNothingButKeepsTheRecord) {
  Accepting a;
  a.f.engine.set_private_mode(true);
  a.f.type("nihao");
  accept_sentence_completion(a.f.engine, "你好");
  // The prefix matches every recording call of the learner, whether for transitions, choices or
  // words.
  EXPECT_THAT(a.f.calls("learner.record"), IsEmpty());
  EXPECT_THAT(a.f.input_log->events, IsEmpty());
  EXPECT_EQ(a.f.usage->counts.size(), 1u);
  EXPECT_EQ(a.f.engine.history.text(), "你好");
  ASSERT_EQ(a.f.engine.commit_records.size(), 1u);
  // The record keeps the transition although the learner never received it. The usage count and
  // the text history go on as well in a private field.
  EXPECT_THAT(a.f.engine.commit_records[0].transitions,
              ElementsAre(PendingTransition{.word = "你好", .times = 1}));
}

TEST(AcceptSentenceTest, DoublePinyinKeysAreRecordedInFullPinyin) {
  Accepting a;
  a.f.engine.set_shuangpin_scheme(static_cast<std::uint8_t>(ShuangpinScheme::Xiaohe));
  // "hc" stands for hao in this scheme, so these four keys spell "nihao".
  a.f.type("nihc");
  accept_sentence_completion(a.f.engine, "你好");
  ASSERT_EQ(a.f.engine.commit_records.size(), 1u);
  EXPECT_EQ(a.f.engine.commit_records[0].pinyin, "nihao");
  const auto* commit = std::get_if<CommitEvent>(&a.f.input_log->events.back());
  ASSERT_TRUE(commit);
  // The input log keeps the keys that were actually pressed, while the record above holds the
  // decoded spelling.
  EXPECT_EQ(commit->keys, "nihc");
}

} // namespace
} // namespace kestrune::core
