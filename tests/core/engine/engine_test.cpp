/*
 * Checks how an engine is put together and configured: what a new one holds, how the with_ steps
 * and setters fill its component slots, and which caches and counters they touch. A with_ step
 * consumes the engine and hands it back, so on an existing engine it is written as a move followed
 * by an assignment. Recording components write their calls as text to a CallLog, which lets a test
 * see which slot was reached and in what order. The effect on caches and on the generation is
 * covered by one parameterised test over a table of operations. The last tests follow saving, the
 * order of the dictionaries, and what private mode lets through during a commit.
 */
#include "kestrune/core/engine/engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "tests/core/support/recording_components.h"

namespace kestrune::core {
namespace {

using testing::CallLog;
using testing::calls_starting_with;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::make_call_log;
using testing::RecordingGlossFallback;
using testing::RecordingInputLog;
using testing::RecordingLearner;
using testing::RecordingNgramModel;
using testing::RecordingPredictor;
using testing::RecordingTranslator;
using testing::RecordingUsageSink;
using testing::RecordingVocabularyTracker;

// The main dictionary is empty but still present, so dictionary_list() on this engine has one
// element, not zero.
Engine fresh_engine() {
  return new_engine(dictionary::Dictionary{});
}

// A failed parse marks the test as failed but does not stop it, because EXPECT_ only records the
// failure. The empty dictionary returned in that case keeps the code from dereferencing a result
// that has no value.
dictionary::Dictionary dictionary_of(std::string_view tsv) {
  auto parsed = dictionary::parse_dictionary_tsv(tsv);
  EXPECT_TRUE(parsed.has_value());
  return parsed ? std::move(*parsed) : dictionary::Dictionary{};
}

// Puts something into both caches so that a test can see which of them an operation empties.
void fill_caches(Engine& engine) {
  // The contents are arbitrary. The tests ask only whether each cache holds something, so one
  // entry in each is enough.
  engine.span_cache.borrow()->emplace(
      "ni", std::make_shared<const SpanLookup>(
                SpanLookup{.entries = {{.text = "你", .keys = {"ni"}, .cost = 0, .freq = 1}}}));
  *engine.correction_cache.borrow() = CorrectionDecision{.text = "nihoa"};
}

bool span_cache_empty(const Engine& engine) {
  return engine.span_cache.borrow()->empty();
}
// This cache is a single optional decision, not a keyed container like the span cache, so empty
// means that no value is held.
bool correction_cache_empty(const Engine& engine) {
  return !engine.correction_cache.borrow()->has_value();
}

TEST(EngineTest, FreshEngineHasDefaultsAndNoopSlots) {
  Engine engine = fresh_engine();

  EXPECT_EQ(engine.scheme, kFullPinyin);
  EXPECT_EQ(engine.fuzzy_rules, FuzzyRules{});
  EXPECT_EQ(engine.expression_key, 'v');
  EXPECT_EQ(engine.question_key, 'u');
  // The flags are joined with ||, so any one that starts out set fails the check, though the
  // message will not say which.
  EXPECT_FALSE(engine.private_mode || engine.no_learning || engine.no_logging ||
               engine.english_mode || engine.double_quote_open || engine.single_quote_open ||
               engine.last_char_digit || engine.session_committed || engine.rescored);
  // These are tested for presence, not content: a surrounding_text that held an empty string would
  // fail here as well.
  EXPECT_FALSE(engine.app_name || engine.surrounding_text || engine.pre_backspace_text ||
               engine.typing_started || engine.english_words || engine.emoji_table ||
               engine.rescore_worker);
  EXPECT_TRUE(engine.composition.empty());
  EXPECT_EQ(engine.history.capacity(), 4096u);
  EXPECT_EQ(engine.generation, 0u);
  EXPECT_EQ(engine.commit_count, 0u);
  EXPECT_EQ(engine.page_flips, 0u);
  EXPECT_EQ(engine.prediction_kind, PromptKind::Compose);
  EXPECT_FALSE(engine.last_query.borrow()->has_value());
  EXPECT_TRUE(span_cache_empty(engine));
  EXPECT_TRUE(correction_cache_empty(engine));
  EXPECT_EQ(engine.dictionary_list().size(), 1u);

  // The no-op components answer as a fresh engine must: nothing learned, nothing fresh, no
  // glosses, no language model, no cloud.
  const Learner& learner = engine.learner();
  EXPECT_EQ(learner.choice_count("你好"), 0u);
  EXPECT_EQ(learner.input_choice_count("nihao", "你好"), 0u);
  EXPECT_EQ(learner.raw_input_count("nihao"), 0u);
  EXPECT_EQ(learner.typo_count("hoa", "hao"), 0u);
  EXPECT_EQ(learner.user_dictionary(), nullptr);
  EXPECT_EQ(learner.english_words(), nullptr);
  EXPECT_EQ(learner.personal_ngram(), nullptr);
  EXPECT_EQ(engine.learner().forget_word("你好"), Forgotten{});
  EXPECT_FALSE(engine.learner().forget_english_word("hello"));
  EXPECT_FALSE(engine.input_log().is_open());
  EXPECT_EQ(engine.usage_sink().snapshot(), UsageSnapshot{});
  // The no-op tracker answers with the largest count instead of 0. A count of 0 would make each
  // word look new.
  EXPECT_EQ(engine.vocabulary_tracker().times_seen(Language::English, "hello"),
            std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(engine.vocabulary_tracker().review_list(Language::English), VocabularySummary{});
  // Translator and glossary are two slots of one interface. Each starts with a component that
  // reports Chinese and has no gloss, so the same checks apply to both.
  for (const Translator* slot : {&engine.translator(), &engine.glossary()}) {
    EXPECT_EQ(slot->language(), Language::Chinese);
    EXPECT_EQ(slot->lookup_gloss("苹果"), std::nullopt);
  }
  EXPECT_EQ(engine.ngram_model().transition_score(std::nullopt, "我"), std::nullopt);
  // The settings can be read while the predictor is off; being disabled shows only in
  // is_enabled().
  EXPECT_EQ(engine.predictor().settings(),
            (PredictSettings{
                .lookback = 64, .lookahead = 32, .slots = 2, .max_items = 4, .sentence = true}));
  EXPECT_FALSE(engine.predictor().is_enabled());
  EXPECT_FALSE(engine.prediction_enabled());
  EXPECT_EQ(engine.predictor().take_result(), std::nullopt);
  EXPECT_FALSE(engine.gloss_fallback().is_enabled());
  EXPECT_THAT(engine.gloss_fallback().take_results(), IsEmpty());
}

// The doubles are compared exactly. That works because the expected values are plain literals with
// no arithmetic behind them, and it means that any retuning has to be repeated here.
TEST(EngineTest, TuningConstantsAreFixed) {
  const Engine engine = fresh_engine();
  EXPECT_EQ(engine.neural_weight(), 0.5);
  EXPECT_EQ(engine.sentence_window(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(engine.context_chars(), 64u);
  const EngineWeights& w = engine.weights();
  EXPECT_EQ(w.ngram_lambda, 0.8);
  EXPECT_EQ(w.ngram_prior, 8.0);
  EXPECT_EQ(w.ngram_max_weight, 0.5);
  EXPECT_EQ(w.ngram_discount, 0.75);
  EXPECT_EQ(w.typo_cost_transpose, 5.0);
  EXPECT_EQ(w.typo_cost_adjacent_key, 5.0);
  EXPECT_EQ(w.typo_cost_deletion, 5.5);
  EXPECT_EQ(w.typo_cost_insertion, 5.5);
  EXPECT_EQ(w.typo_relief_cap, 3.0);
  EXPECT_EQ(w.correction_penalty, 5.0);
}

// All the recorders share one log, so the order of its lines is the order of the calls. The two
// translators are of the same type and differ only in the name they were given: if their slots
// were mixed up, the lines "translator.save()" and "glossary.save()" would change places.
TEST(EngineTest, BuilderStepsInstallEachComponentInItsSlot) {
  CallLog log = make_call_log();
  Engine engine =
      fresh_engine()
          .with_learner(std::make_unique<RecordingLearner>(log))
          .with_translator(
              std::make_unique<RecordingTranslator>(log, "translator", Language::English))
          .with_usage_sink(std::make_unique<RecordingUsageSink>(log))
          .with_vocabulary_tracker(std::make_unique<RecordingVocabularyTracker>(log))
          .with_input_log(std::make_unique<RecordingInputLog>(log))
          .with_glossary(std::make_unique<RecordingTranslator>(log, "glossary", Language::Chinese))
          .with_ngram_model(std::make_unique<RecordingNgramModel>(log));
  // These two slots are filled by setters on the finished engine, not by steps in the chain.
  engine.set_predictor(std::make_unique<RecordingPredictor>(log));
  engine.set_gloss_fallback(std::make_unique<RecordingGlossFallback>(log));

  engine.learner().record_choice("你好");
  engine.translator().save();
  engine.glossary().save();
  engine.usage_sink().save();
  engine.vocabulary_tracker().save();
  engine.input_log().flush();
  engine.ngram_model().transition_score(std::nullopt, "我");
  EXPECT_TRUE(engine.prediction_enabled());
  EXPECT_TRUE(engine.gloss_fallback().is_enabled());

  // ElementsAre wants exactly these lines, so installing a component must not log a call of its
  // own. The nullopt passed as the previous word is logged as <s>, and prediction_enabled() shows
  // up as the predictor's is_enabled().
  EXPECT_THAT(*log, ElementsAre("learner.record_choice(你好)", "translator.save()",
                                "glossary.save()", "usage.save()", "vocabulary.save()",
                                "input_log.flush()", "ngram.transition_score(<s>, 我)",
                                "predictor.is_enabled()", "gloss_fallback.is_enabled()"));
}

// Each recorder has its own log, so a call that still reached the replaced sink, or reached both,
// would show in the first one.
TEST(EngineTest, ReplacingASlotDropsTheOldComponent) {
  CallLog first = make_call_log();
  CallLog second = make_call_log();
  Engine engine = fresh_engine()
                      .with_usage_sink(std::make_unique<RecordingUsageSink>(first))
                      .with_usage_sink(std::make_unique<RecordingUsageSink>(second));
  engine.usage_sink().save();
  EXPECT_THAT(*first, IsEmpty());
  EXPECT_THAT(*second, ElementsAre("usage.save()"));

  // A missing component leaves the slot's no-op, never an empty slot.
  engine = std::move(engine).with_usage_sink(nullptr);
  // This call must be valid even though nullptr was installed. The second log still has its single
  // line from before, which shows that the recorder was dropped and not kept in place of the null.
  engine.usage_sink().save();
  EXPECT_THAT(*second, ElementsAre("usage.save()"));
}

TEST(EngineTest, WordListAndEmojiTableStepsReplaceWhatWasHeld) {
  auto words = dictionary::parse_word_list("hello\nworld\n");
  ASSERT_TRUE(words.has_value());
  auto emoji = parse_emoji_tsv("开心\t😄\n");
  ASSERT_TRUE(emoji.has_value());
  Engine engine = fresh_engine().with_english_words(*words).with_emoji_table(*emoji);
  // Has to be an ASSERT, since the lines below dereference both members.
  ASSERT_TRUE(engine.english_words && engine.emoji_table);
  EXPECT_EQ(engine.english_words->size(), 2u);

  // The new list replaces the old one and is not merged with it: the size is 1, not 3. An empty
  // emoji table is still a held table with 0 keys, which differs from having none.
  engine = std::move(engine)
               .with_english_words(*dictionary::parse_word_list("one\n"))
               .with_emoji_table(EmojiTable{});
  EXPECT_EQ(engine.english_words->size(), 1u);
  EXPECT_EQ(engine.emoji_table->key_count(), 0u);
}

// Which cache each assembly step and setter empties, and what it does to the generation.
struct SettingCase {
  // Becomes the last part of the test's name, so it must be unique in the table and use only
  // letters, digits and underscores.
  std::string name;
  // Takes the engine by reference so that setters and consuming with_ steps fit the same
  // signature; a with_ step moves the engine out and assigns the result back.
  std::function<void(Engine&)> apply;
  bool empties_span_cache;
  bool empties_correction_cache;
  // How far the generation must move. A fresh engine starts at 0, so this is also the value
  // expected afterwards.
  std::uint64_t generation_step;
};

// GoogleTest finds this overload through the argument's namespace and uses it in messages; without
// it the case would be printed as raw bytes.
void PrintTo(const SettingCase& c, std::ostream* os) {
  *os << c.name;
}

class EngineSettingTest : public ::testing::TestWithParam<SettingCase> {};

// Both caches are filled first, so the test also catches an operation that empties too much. For
// the with_ steps it shows as well that cache contents survive the move out of the engine and
// back.
TEST_P(EngineSettingTest, EmptiesExactlyItsCaches) {
  const SettingCase& c = GetParam();
  Engine engine = fresh_engine();
  fill_caches(engine);
  c.apply(engine);
  EXPECT_EQ(span_cache_empty(engine), c.empties_span_cache);
  EXPECT_EQ(correction_cache_empty(engine), c.empties_correction_cache);
  EXPECT_EQ(engine.generation, c.generation_step);
}

// Taking a pointer to member lets one function build the rules for any switch; the other switches
// keep their defaults.
FuzzyRules with_switch(bool FuzzyRules::*field) {
  FuzzyRules rules;
  rules.*field = true;
  return rules;
}

// In each row the three values after the function are: span cache emptied, correction cache
// emptied, generation step. The span cache goes when the learner, the n-gram model, the
// dictionaries, the rescorer or the fuzzy rules change. The correction cache goes only with the
// scheme, even when the same scheme is set again. The generation moves only for a new predictor
// and for entering private mode. A new setter needs a row here.
std::vector<SettingCase> setting_cases() {
  std::vector<SettingCase> cases = {
      {"with_learner",
       [](Engine& e) { e = std::move(e).with_learner(std::make_unique<NoopLearner>()); }, true,
       false, 0},
      {"with_translator",
       [](Engine& e) { e = std::move(e).with_translator(std::make_unique<NoopTranslator>()); },
       false, false, 0},
      {"with_glossary",
       [](Engine& e) { e = std::move(e).with_glossary(std::make_unique<NoopTranslator>()); }, false,
       false, 0},
      {"with_usage_sink",
       [](Engine& e) { e = std::move(e).with_usage_sink(std::make_unique<NoopUsageSink>()); },
       false, false, 0},
      {"with_vocabulary_tracker",
       [](Engine& e) {
         e = std::move(e).with_vocabulary_tracker(std::make_unique<NoopVocabularyTracker>());
       },
       false, false, 0},
      {"with_input_log",
       [](Engine& e) { e = std::move(e).with_input_log(std::make_unique<NoopInputLogSink>()); },
       false, false, 0},
      {"with_ngram_model",
       [](Engine& e) { e = std::move(e).with_ngram_model(std::make_unique<NoopNgramModel>()); },
       true, false, 0},
      {"with_english_words",
       [](Engine& e) { e = std::move(e).with_english_words(dictionary::WordList{}); }, false, false,
       0},
      {"with_emoji_table", [](Engine& e) { e = std::move(e).with_emoji_table(EmojiTable{}); },
       false, false, 0},
      {"set_dictionaries", [](Engine& e) { e.set_dictionaries({dictionary::Dictionary{}}); }, true,
       false, 0},
      {"set_fuzzy_rules_unchanged", [](Engine& e) { e.set_fuzzy_rules(FuzzyRules{}); }, false,
       false, 0},
      {"set_shuangpin_scheme", [](Engine& e) { e.set_shuangpin_scheme(0); }, false, true, 0},
      {"set_shuangpin_scheme_same", [](Engine& e) { e.set_shuangpin_scheme(kFullPinyin); }, false,
       true, 0},
      {"set_prefix_keys", [](Engine& e) { e.set_prefix_keys('i', 'v'); }, false, false, 0},
      {"set_predictor", [](Engine& e) { e.set_predictor(std::make_unique<NoopPredictor>()); },
       false, false, 1},
      {"set_gloss_fallback",
       [](Engine& e) { e.set_gloss_fallback(std::make_unique<NoopGlossFallback>()); }, false, false,
       0},
      {"install_rescorer_none", [](Engine& e) { e.install_rescorer(nullptr); }, true, false, 0},
      {"set_private_mode_on", [](Engine& e) { e.set_private_mode(true); }, false, false, 1},
      {"set_private_mode_off", [](Engine& e) { e.set_private_mode(false); }, false, false, 0},
      {"set_app_name", [](Engine& e) { e.set_app_name("notepad.exe"); }, false, false, 0},
      {"set_surrounding_text", [](Engine& e) { e.set_surrounding_text("前文"); }, false, false, 0},
  };
  // Each switch is turned on alone, so a comparison of old and new rules that overlooked one field
  // would leave the span cache filled and fail that field's case.
  const std::vector<std::pair<std::string, bool FuzzyRules::*>> switches = {
      {"z_zh", &FuzzyRules::z_zh},     {"c_ch", &FuzzyRules::c_ch},
      {"s_sh", &FuzzyRules::s_sh},     {"n_l", &FuzzyRules::n_l},
      {"f_h", &FuzzyRules::f_h},       {"l_r", &FuzzyRules::l_r},
      {"an_ang", &FuzzyRules::an_ang}, {"en_eng", &FuzzyRules::en_eng},
      {"in_ing", &FuzzyRules::in_ing},
  };
  for (const auto& [name, field] : switches) {
    // The field is captured by value because the function runs long after this loop has ended; a
    // reference to the loop's variable would dangle. The name for the first switch comes out as
    // set_fuzzy_rules_z_zh.
    cases.push_back({"set_fuzzy_rules_" + name,
                     [field](Engine& e) { e.set_fuzzy_rules(with_switch(field)); }, true, false,
                     0});
  }
  return cases;
}

// The generator turns a case's name into the test's name, for example
// Steps/EngineSettingTest.EmptiesExactlyItsCaches/with_learner, so that a single step can be run
// with a filter.
INSTANTIATE_TEST_SUITE_P(Steps, EngineSettingTest, ::testing::ValuesIn(setting_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(EngineTest, SetFuzzyRulesStoresTheRulesAndKeepsTheCacheForTheSameRules) {
  Engine engine = fresh_engine();
  const FuzzyRules rules = with_switch(&FuzzyRules::in_ing);
  engine.set_fuzzy_rules(rules);
  EXPECT_EQ(engine.fuzzy_rules, rules);
  EXPECT_TRUE(engine.fuzzy_rules.any());
  // The caches are filled only now because the first set_fuzzy_rules call changed the rules and
  // would have emptied the span cache. The second call passes equal rules and must leave it alone.
  fill_caches(engine);
  engine.set_fuzzy_rules(rules);
  EXPECT_FALSE(span_cache_empty(engine));
}

TEST(EngineTest, SetShuangpinSchemeStoresTheIndex) {
  Engine engine = fresh_engine();
  engine.set_shuangpin_scheme(3);
  EXPECT_EQ(engine.scheme, 3);
  EXPECT_EQ(engine.double_pinyin_scheme(), ShuangpinScheme::Sogou);
  // Under a double-pinyin scheme no question key is active, but the stored one is kept: after the
  // return to full pinyin it is 'u' again without being set anew.
  EXPECT_EQ(engine.active_question_key(), std::nullopt);
  engine.set_shuangpin_scheme(kFullPinyin);
  EXPECT_EQ(engine.double_pinyin_scheme(), std::nullopt);
  EXPECT_EQ(engine.active_question_key(), 'u');
  // An index no layout has is full pinyin, never an out-of-range layout.
  engine.set_shuangpin_scheme(9);
  EXPECT_EQ(engine.scheme, kFullPinyin);
}

// The first two letters are the pair passed in, the last two the pair the engine must hold
// afterwards.
struct PrefixCase {
  char expression;
  char question;
  char stored_expression;
  char stored_question;
};

TEST(EngineTest, SetPrefixKeysAcceptsOnlyTwoDifferentPrefixLetters) {
  // The accepted pairs here are made of i, u and v. The rest are refused for a repeated letter (v
  // v, i i), a letter outside that set (a, x) or upper case (V U). A refusal resets both keys,
  // even if one was good: u x ends as v u, not as u with the old question key.
  const PrefixCase cases[] = {
      {'v', 'v', 'v', 'u'}, {'a', 'u', 'v', 'u'}, {'u', 'x', 'v', 'u'}, {'i', 'i', 'v', 'u'},
      {'i', 'v', 'i', 'v'}, {'u', 'i', 'u', 'i'}, {'v', 'u', 'v', 'u'}, {'V', 'U', 'v', 'u'},
  };
  for (const PrefixCase& c : cases) {
    Engine engine = fresh_engine();
    engine.set_prefix_keys('u', 'v'); // so that a refused pair visibly restores the defaults
    engine.set_prefix_keys(c.expression, c.question);
    EXPECT_EQ(engine.expression_key, c.stored_expression) << c.expression << c.question;
    EXPECT_EQ(engine.question_key, c.stored_question) << c.expression << c.question;
  }
}

// Each call counts, including one that installs the same type of component again and one that goes
// back to the no-op: three calls, generation 3.
TEST(EngineTest, SetPredictorAlwaysAdvancesTheGeneration) {
  Engine engine = fresh_engine();
  CallLog log = make_call_log();
  engine.set_predictor(std::make_unique<RecordingPredictor>(log));
  engine.set_predictor(std::make_unique<RecordingPredictor>(log));
  EXPECT_EQ(engine.generation, 2u);
  EXPECT_TRUE(engine.prediction_enabled());
  engine.set_predictor(std::make_unique<NoopPredictor>());
  EXPECT_EQ(engine.generation, 3u);
  EXPECT_FALSE(engine.prediction_enabled());
}

// Only the change into private mode counts. The repeated call leaves the generation at 1, and so
// does switching the mode off. Entering the mode also drops the surrounding text that was already
// held.
TEST(EngineTest, PrivateModeSetsTheThreeFlagsAndAdvancesTheGenerationOnce) {
  Engine engine = fresh_engine();
  engine.set_surrounding_text("上文");
  engine.set_private_mode(true);
  engine.set_private_mode(true);
  EXPECT_TRUE(engine.private_mode && engine.no_learning && engine.no_logging);
  EXPECT_EQ(engine.generation, 1u);
  EXPECT_EQ(engine.surrounding_text, std::nullopt);

  engine.set_private_mode(false);
  EXPECT_FALSE(engine.private_mode || engine.no_learning || engine.no_logging);
  EXPECT_EQ(engine.generation, 1u);
  // The surrounding text comes back with the client's next update, not from the engine.
  EXPECT_EQ(engine.surrounding_text, std::nullopt);
}

TEST(EngineTest, SetAppNameAndSurroundingText) {
  Engine engine = fresh_engine();
  engine.set_app_name("WINWORD.EXE");
  EXPECT_EQ(engine.app_name, "WINWORD.EXE");
  engine.set_surrounding_text("今天");
  EXPECT_EQ(engine.surrounding_text, "今天");
  // A nullopt clears the stored text; it does not mean "leave as it is".
  engine.set_surrounding_text(std::nullopt);
  EXPECT_EQ(engine.surrounding_text, std::nullopt);
}

// The glossary records into the same log as the others, so a save that reached it would appear as
// a sixth line and fail the exact match.
TEST(EngineTest, SaveLearningDataMakesTheFiveCallsInOrderAndLeavesTheGlossaryAlone) {
  CallLog log = make_call_log();
  Engine engine =
      fresh_engine()
          .with_learner(std::make_unique<RecordingLearner>(log))
          .with_translator(
              std::make_unique<RecordingTranslator>(log, "translator", Language::English))
          .with_usage_sink(std::make_unique<RecordingUsageSink>(log))
          .with_vocabulary_tracker(std::make_unique<RecordingVocabularyTracker>(log))
          .with_input_log(std::make_unique<RecordingInputLog>(log))
          .with_glossary(std::make_unique<RecordingTranslator>(log, "glossary", Language::Chinese));
  engine.save_learning_data();
  EXPECT_THAT(*log, ElementsAre("learner.save()", "input_log.flush()", "usage.save()",
                                "vocabulary.save()", "translator.save()"));

  // In a private field too: saving writes what was learned before it.
  log->clear();
  // Private mode must not cut any of the five calls short. Switching it on adds no line of its
  // own, so the cleared log ends up with 5 again.
  engine.set_private_mode(true);
  engine.save_learning_data();
  EXPECT_EQ(log->size(), 5u);
}

// With nothing installed, the five calls land on the no-op components and must simply return.
TEST(EngineTest, SaveLearningDataOnAFreshEngineDoesNothing) {
  Engine engine = fresh_engine();
  engine.save_learning_data();
  EXPECT_TRUE(engine.composition.empty());
}

TEST(EngineTest, DictionaryListIsMainThenExtrasThenTheUserDictionary) {
  CallLog log = make_call_log();
  auto learner = std::make_unique<RecordingLearner>(log);
  // Kept so that the test can still reach the learner after the engine takes ownership. Moving the
  // unique_ptr does not move the object, so the pointer holds as long as the engine keeps this
  // learner.
  RecordingLearner* recording = learner.get();
  Engine engine = new_engine(dictionary_of("你\tni\n")).with_learner(std::move(learner));
  engine.set_dictionaries({dictionary_of("好\thao\n"), dictionary_of("吗\tma\n")});
  // Addresses are compared, so the list must point at the engine's own dictionaries and not at
  // copies. The learner has no user dictionary yet and therefore adds no null entry.
  EXPECT_EQ(engine.dictionary_list(),
            (std::vector<const dictionary::Dictionary*>{
                &engine.dictionary, &engine.extra_dictionaries[0], &engine.extra_dictionaries[1]}));

  // The learner gets its words without any call on the engine, so the fourth element appears only
  // if dictionary_list() asks the learner each time.
  recording->user_words = dictionary_of("呢\tne\n");
  const auto list = engine.dictionary_list();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3], &*recording->user_words);

  // Setting the extra dictionaries again replaces them; the main dictionary stays first.
  engine.set_dictionaries({});
  // The list is fetched again here because the earlier one still holds pointers to the extra
  // dictionaries that were just replaced. What remains is the main dictionary and the user's,
  // hence size 2.
  EXPECT_EQ(engine.dictionary_list().front(), &engine.dictionary);
  EXPECT_EQ(engine.dictionary_list().size(), 2u);
  EXPECT_EQ(engine.dictionary.entry_count(), 1u);
}

// What a private field switches off, and what still goes on, over one raw commit, one
// passthrough run and the end of the session.
TEST(EngineTest, PrivateModeBlocksLearningAndLoggingButNotCountingOrHistory) {
  CallLog log = make_call_log();
  auto input_log = std::make_unique<RecordingInputLog>(log);
  auto usage = std::make_unique<RecordingUsageSink>(log);
  // Both raw pointers are taken before the components are moved into the engine, which owns them
  // from then on.
  RecordingInputLog* events = input_log.get();
  RecordingUsageSink* counts = usage.get();
  Engine engine = fresh_engine()
                      .with_learner(std::make_unique<RecordingLearner>(log))
                      .with_usage_sink(std::move(usage))
                      .with_vocabulary_tracker(std::make_unique<RecordingVocabularyTracker>(log))
                      .with_input_log(std::move(input_log));
  engine.set_private_mode(true);
  // Placed directly in the engine so that the commit or the end of the session has a shown gloss
  // to report to the vocabulary tracker.
  engine.shown_glosses.push_back({Language::English, "good"});

  engine.type_letter('o');
  engine.type_letter('k');
  EXPECT_EQ(engine.commit_raw_text(), "ok");
  for (int i = 0; i < 200; ++i) {
    engine.record_passthrough_char('x');
  }
  engine.finish_composition_session();

  // The prefix picks out the recording calls only; the learner may still be asked for counts while
  // letters are typed.
  EXPECT_THAT(calls_starting_with(log, "learner.record"), IsEmpty());
  EXPECT_THAT(events->events, IsEmpty());
  // The raw commit "ok" counts as one English word and one commit. The 200 passthrough characters
  // add no record here, though they do go into the history below.
  EXPECT_THAT(counts->counts, ElementsAre(UsageCounts{.en_words = 1, .commits = 1}));
  EXPECT_THAT(calls_starting_with(log, "vocabulary."),
              ElementsAre("vocabulary.record_seen(en, good)"));
  EXPECT_EQ(engine.commit_count, 1u);
  EXPECT_EQ(engine.history.text(), "ok" + std::string(200, 'x'));
  EXPECT_TRUE(engine.passthrough_text.empty());
  EXPECT_FALSE(engine.session_committed);

  // Out of the private field the same keys are learned and logged.
  engine.set_private_mode(false);
  engine.type_letter('o');
  engine.type_letter('k');
  engine.commit_raw_text();
  EXPECT_THAT(calls_starting_with(log, "learner.record"),
              ElementsAre("learner.record_english_word(ok)"));
  // Has to be an ASSERT, since the next line reads the first event.
  ASSERT_EQ(events->events.size(), 1u);
  // The private commit used up number 1 without being logged, so the first event in the log
  // carries 2. The numbering follows the engine's commits, not the entries written.
  EXPECT_EQ(std::get<CommitEvent>(events->events[0]).id, 2u);
}

} // namespace
} // namespace kestrune::core
