// Recording fakes of the engine's component interfaces. Each writes every call it receives into
// a shared CallLog as "slot.operation(arguments)", so a test sees which slot was called, with
// what, and in which order across slots; queries answer from maps the test fills.
//
//   CallLog log = make_call_log();
//   auto learner = std::make_unique<RecordingLearner>(log);
//   RecordingLearner* seen = learner.get();          // valid while the engine holds it
//   engine = std::move(engine).with_learner(std::move(learner));
//   EXPECT_THAT(*log, ElementsAre("learner.record_english_word(ok)"));
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrune/core/engine/components/gloss_fallback.h"
#include "kestrune/core/engine/components/input_log_sink.h"
#include "kestrune/core/engine/components/learner.h"
#include "kestrune/core/engine/components/ngram_model.h"
#include "kestrune/core/engine/components/predictor.h"
#include "kestrune/core/engine/components/translator.h"
#include "kestrune/core/engine/components/usage_sink.h"
#include "kestrune/core/engine/components/vocabulary_tracker.h"
#include "kestrune/core/ngram/personal_ngram.h"

namespace kestrune::testing {

using CallLog = std::shared_ptr<std::vector<std::string>>;

// Each fake keeps a share of the vector, so the log stays readable after the engine has destroyed
// the fakes, provided the test holds its own pointer.
inline CallLog make_call_log() {
  return std::make_shared<std::vector<std::string>>();
}

// The entries of `log` that start with `prefix`, in order.
std::vector<std::string> calls_starting_with(const CallLog& log, std::string_view prefix);

// Stands in for the learner in the engine. Most calls are logged and queries answer from the
// public members; the declined leads and the sentence transitions leave no entry, so an exact
// comparison of the log does not need to list them.
class RecordingLearner final : public core::Learner {
public:
  // The log must not be null: logged calls dereference it without a check.
  explicit RecordingLearner(CallLog log) : log_(std::move(log)) {}

  // Answers of the queries, keyed by their arguments joined with "|".
  std::map<std::string, std::uint32_t, std::less<>> choice_counts;
  // Keyed by typed keys, then word, as in "ni|你".
  std::map<std::string, std::uint32_t, std::less<>> input_choice_counts;
  // Takes the keys alone, so no "|" is involved.
  std::map<std::string, std::uint32_t, std::less<>> raw_input_counts;
  // Keyed by typed text, then intended text. All four count maps use std::less<> so that they can
  // be searched with a string_view.
  std::map<std::string, std::uint32_t, std::less<>> typo_counts;
  // What user_dictionary points to, or null when unset. Only the test fills it, as
  // record_user_word does nothing but log.
  std::optional<dictionary::Dictionary> user_words;
  // What english_words points to, and the fallback for pinyin_english_words. Recording an English
  // word does not extend it.
  std::optional<dictionary::WordList> personal_english;
  // What pinyin_english_words hands out; personal_english when unset.
  std::optional<dictionary::WordList> pinyin_english;
  std::optional<core::PersonalNgram> personal_table; // what personal_ngram hands out
  // Returned for whatever word is forgotten, so set it before the call under test.
  core::Forgotten forget_word_result;
  core::Forgotten forget_sentence_result;
  // False by default, so forgetting an English word reports failure unless the test asks for
  // success.
  bool forget_english_word_result = false;
  // When set, recording and retracting calls also raise and lower the matching query counts,
  // so that what the engine learns shows in its next query.
  bool keeps_counts = false;

  void record_choice(std::string_view word) override;
  std::uint32_t choice_count(std::string_view word) const override;
  void record_input_choice(std::string_view keys, std::string_view word) override;
  std::uint32_t input_choice_count(std::string_view keys, std::string_view word) const override;
  void record_raw_input(std::string_view keys) override;
  std::uint32_t raw_input_count(std::string_view keys) const override;
  // Kept without logging: every sentence ranking asks.
  void record_declined_lead(std::string_view keys) override { declined_leads.emplace(keys); }
  // Answers from the set that record_declined_lead fills. This pair works whether or not
  // keeps_counts is set.
  bool lead_declined(std::string_view keys) const override { return declined_leads.contains(keys); }
  // Open to the test, which can put leads in beforehand or check what was declined. Declining the
  // same keys twice leaves one entry.
  std::set<std::string, std::less<>> declined_leads;
  void retract_choice(std::string_view word) override;
  void retract_input_choice(std::string_view keys, std::string_view word) override;
  void retract_transition(const core::Context& context, std::string_view word,
                          std::uint32_t times) override;
  void record_user_word(std::string_view word, std::span<const std::string> syllables) override;
  void retract_user_word(std::string_view word, std::span<const std::string> syllables) override;
  const dictionary::Dictionary* user_dictionary() const override;
  void record_english_word(std::string_view word) override;
  void record_english_mode_word(std::string_view word) override;
  const dictionary::WordList* english_words() const override;
  const dictionary::WordList* pinyin_english_words() const override;
  void record_transition(const core::Context& context, std::string_view word,
                         std::uint32_t times) override;
  const core::PersonalNgram* personal_ngram() const override;
  // Not logged: each follows the record_transition of the same word.
  void record_sentence_transition(std::string_view, const core::Context&, std::string_view,
                                  std::uint32_t) override {}
  // As it does nothing, the log cannot tell whether the engine called it; a test can check only
  // the retract_transition beside it.
  void retract_sentence_transition(std::string_view, const core::Context&, std::string_view,
                                   std::uint32_t) override {}
  void record_typo(std::string_view typed, std::string_view intended) override;
  void retract_typo(std::string_view typed, std::string_view intended) override;
  std::uint32_t typo_count(std::string_view typed, std::string_view intended) const override;
  core::Forgotten forget_word(std::string_view word) override;
  core::Forgotten forget_sentence(std::string_view text) override;
  bool forget_english_word(std::string_view word) override;
  void save() override;

private:
  // Shared with the other fakes of the same test, which is what puts their calls in one order.
  CallLog log_;
};

// Splits what it receives: the log gets the event's name and its place among the other calls,
// events gets the content. The first "input_log.append" entry belongs to events[0], the second to
// events[1], as long as the test removes nothing.
class RecordingInputLog final : public core::InputLogSink {
public:
  explicit RecordingInputLog(CallLog log) : log_(std::move(log)) {}

  std::vector<core::InputEvent> events;
  // Only is_open reads this; append and flush act the same when it is false.
  bool open = true;

  void append(core::InputEvent event) override;
  void flush() override;
  bool is_open() const override;

private:
  CallLog log_;
};

// Keeps the added counts whole, because their log entry shows no numbers. The snapshot is a
// default value and does not sum them.
class RecordingUsageSink final : public core::UsageSink {
public:
  explicit RecordingUsageSink(CallLog log) : log_(std::move(log)) {}

  // One element for each add_counts call, in order; remove_counts takes none away.
  std::vector<core::UsageCounts> counts;

  void add_counts(const core::UsageCounts& counts) override;
  void remove_counts(const core::UsageCounts& counts) override;
  void save() override;
  core::UsageSnapshot snapshot() const override;

private:
  CallLog log_;
};

// The record and retract calls are only logged, so the answers of times_seen depend on what the
// test puts in seen. The review list is a default value.
class RecordingVocabularyTracker final : public core::VocabularyTracker {
public:
  explicit RecordingVocabularyTracker(CallLog log) : log_(std::move(log)) {}

  // Holds no language, so a test that needs different counts for two languages should use a
  // tracker for each.
  std::map<std::string, std::uint32_t, std::less<>> seen; // by gloss word

  std::uint32_t times_seen(core::Language language, std::string_view word) const override;
  void record_seen(core::Language language, std::string_view word) override;
  void record_committed(core::Language language, std::string_view word, bool used) override;
  void retract_seen(core::Language language, std::string_view word) override;
  void retract_committed(core::Language language, std::string_view word, bool used) override;
  void save() override;
  core::VocabularySummary review_list(core::Language language) const override;

private:
  CallLog log_;
};

// `slot` names it in the log: "translator" or "glossary".
class RecordingTranslator final : public core::Translator {
public:
  // The slot becomes the first part of each entry, so two translators on one log stay apart:
  // "translator.lookup_gloss(你好)" against "glossary.lookup_gloss(你好)". The language is fixed here
  // for the life of the fake.
  RecordingTranslator(CallLog log, std::string slot, core::Language language)
      : log_(std::move(log)), slot_(std::move(slot)), language_(language) {}

  // Filled by the test and by add_personal_glosses. A word that is not in it makes lookup_gloss
  // return nullopt.
  std::map<std::string, core::Translation, std::less<>> glosses;

  core::Language language() const override;
  std::optional<core::Translation> lookup_gloss(std::string_view word) const override;
  void add_personal_glosses(std::string_view word, core::Translation translation) override;
  void save() override;

private:
  CallLog log_;
  std::string slot_;
  core::Language language_;
};

// Requests and results are not linked: the test queues results itself and chooses whether they
// answer a request, come late or never come.
class RecordingPredictor final : public core::Predictor {
public:
  explicit RecordingPredictor(CallLog log) : log_(std::move(log)) {}

  core::PredictSettings configured;
  // Reported by is_enabled and read nowhere else, so a request made while it is false is still
  // logged and kept.
  bool enabled = true;
  // Complete requests in call order; the log shows only their sequence numbers.
  std::vector<core::PredictRequest> requests;
  // A queue: take_result removes from the front, so add results at the back in the order they
  // should arrive.
  std::deque<core::PredictResult> results;

  core::PredictSettings settings() const override;
  void request(core::PredictRequest request) override;
  std::optional<core::PredictResult> take_result() override;
  bool is_enabled() const override;

private:
  CallLog log_;
};

// Logs what is asked for and never fills results by itself, so the test decides when an answer
// arrives.
class RecordingGlossFallback final : public core::GlossFallback {
public:
  explicit RecordingGlossFallback(CallLog log) : log_(std::move(log)) {}

  bool enabled = true;
  // Given out as a whole by take_results, which empties it.
  std::vector<core::GlossResult> results;

  bool is_enabled() const override;
  void request(core::Language language, std::string_view word) override;
  std::vector<core::GlossResult> take_results() override;

private:
  CallLog log_;
};

// Answers only from scores. A pair the test left out has no score at all instead of a low one.
class RecordingNgramModel final : public core::NgramModel {
public:
  explicit RecordingNgramModel(CallLog log) : log_(std::move(log)) {}

  // Both parts are needed: "你|好" is the score of 好 after 你, and "<s>|你" that of 你 without a
  // previous word.
  std::map<std::string, double, std::less<>> scores; // by "previous|word", "<s>" for none

  std::optional<double> transition_score(std::optional<std::string_view> previous,
                                         std::string_view word) const override;

private:
  CallLog log_;
};

} // namespace kestrune::testing
