/*
 * Turns calls on fake engine components into lines of text in a shared log, then answers from
 * values the test has set. A method first builds its entry with the call helper and appends it,
 * and after that reads or changes the fake's own members. Fakes built on the same log append to
 * one vector, so entries of different components stand in the order in which the calls came. The
 * learner's counting calls feed the maps its queries read only while keeps_counts is set;
 * otherwise the test alone decides the answers. Nothing here judges a call: the test compares the
 * log and the members afterwards.
 */
#include "tests/core/support/recording_components.h"

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace kestrune::testing {

namespace {

// Arguments are joined as they are, without quotes or escapes, so an argument that holds ", "
// looks like two in the entry. call("learner.retract_typo", {"nihk", "nihao"}) gives
// "learner.retract_typo(nihk, nihao)".
std::string call(std::string_view name, std::span<const std::string_view> args) {
  std::string text(name);
  text += '(';
  // A flag rather than a test for empty text, so an empty first argument still gets its comma:
  // {"", "a"} becomes "(, a)".
  bool first = true;
  for (std::string_view arg : args) {
    if (!first) {
      text += ", ";
    }
    text += arg;
    first = false;
  }
  text += ')';
  return text;
}

// Lets callers pass a braced list, which a span parameter does not accept in C++20, and gives
// "name()" when the list is left out. The explicit span selects the overload above; passing args
// on unchanged would call this function again. Views of temporaries such as std::to_string(times)
// stay valid, since they live until the caller's full expression ends.
std::string call(std::string_view name, std::initializer_list<std::string_view> args = {}) {
  return call(name, std::span<const std::string_view>(args.begin(), args.size()));
}

// Builds the map key for two-argument queries: key("ni", "你") is "ni|你". Recording, retracting and
// querying must pass the parts in the same order, or they would use different entries.
std::string key(std::string_view a, std::string_view b) {
  return std::string(a) + "|" + std::string(b);
}

// The nearer word comes first and "-" stands for a missing one, so a context with only previous
// set to 好 reads "好/-".
std::string context_text(const core::Context& context) {
  return std::string(context.previous.value_or("-")) + "/" +
         std::string(context.earlier.value_or("-"));
}

// The lookup takes the view directly, which works because the maps compare with std::less<>; a
// std::string is built only when the key is new. Retracting an unknown key leaves an entry of 0
// behind.
template <class Map> void add_count(Map& map, std::string_view k, int delta) {
  auto found = map.find(k);
  if (found == map.end()) {
    found = map.emplace(std::string(k), 0).first;
  }
  // The counts are unsigned, so lowering 0 would wrap to 4294967295; it stays 0 instead. The guard
  // looks only at 0, which is enough for steps of 1 and -1, the ones used here; a step of -2 on a
  // count of 1 would still wrap.
  found->second = delta < 0 && found->second == 0 ? 0 : found->second + delta;
}

// A missing key counts as 0 and is not inserted, so a query leaves the map as the test filled it.
template <class Map> std::uint32_t find_or_zero(const Map& map, std::string_view k) {
  const auto found = map.find(k);
  return found == map.end() ? 0 : found->second;
}

} // namespace

// The entries are copied, so the result does not change when more calls are logged. End the prefix
// with "(" to pick a single operation: "learner.record_english" finds both the word and the
// mode-word calls.
std::vector<std::string> calls_starting_with(const CallLog& log, std::string_view prefix) {
  std::vector<std::string> found;
  for (const std::string& entry : *log) {
    if (entry.starts_with(prefix)) {
      found.push_back(entry);
    }
  }
  return found;
}

void RecordingLearner::record_choice(std::string_view word) {
  log_->push_back(call("learner.record_choice", {word}));
  if (keeps_counts) {
    add_count(choice_counts, word, 1);
  }
}
// A const query can still log, because the constness covers the shared pointer and not the vector
// it points to.
std::uint32_t RecordingLearner::choice_count(std::string_view word) const {
  log_->push_back(call("learner.choice_count", {word}));
  return find_or_zero(choice_counts, word);
}
// The log shows the two arguments separated by ", ", while the count is stored under "keys|word".
void RecordingLearner::record_input_choice(std::string_view keys, std::string_view word) {
  log_->push_back(call("learner.record_input_choice", {keys, word}));
  if (keeps_counts) {
    add_count(input_choice_counts, key(keys, word), 1);
  }
}
std::uint32_t RecordingLearner::input_choice_count(std::string_view keys,
                                                   std::string_view word) const {
  log_->push_back(call("learner.input_choice_count", {keys, word}));
  return find_or_zero(input_choice_counts, key(keys, word));
}
void RecordingLearner::record_raw_input(std::string_view keys) {
  log_->push_back(call("learner.record_raw_input", {keys}));
  if (keeps_counts) {
    add_count(raw_input_counts, keys, 1);
  }
}
std::uint32_t RecordingLearner::raw_input_count(std::string_view keys) const {
  log_->push_back(call("learner.raw_input_count", {keys}));
  return find_or_zero(raw_input_counts, keys);
}
// Undoes one record_choice in the counts, and stops at 0 if there were more retractions than
// choices.
void RecordingLearner::retract_choice(std::string_view word) {
  log_->push_back(call("learner.retract_choice", {word}));
  if (keeps_counts) {
    add_count(choice_counts, word, -1);
  }
}
void RecordingLearner::retract_input_choice(std::string_view keys, std::string_view word) {
  log_->push_back(call("learner.retract_input_choice", {keys, word}));
  if (keeps_counts) {
    add_count(input_choice_counts, key(keys, word), -1);
  }
}
// Only logged, even with keeps_counts set: personal_table stays as the test made it. With 好 as
// previous, 你 as earlier and one repetition of 吗 the arguments read "好/你, 吗, 1".
void RecordingLearner::retract_transition(const core::Context& context, std::string_view word,
                                          std::uint32_t times) {
  log_->push_back(
      call("learner.retract_transition", {context_text(context), word, std::to_string(times)}));
}
// The syllables become one argument separated by spaces, so {"ni", "hao"} shows as "ni hao". The
// word is not added to user_words, and a later user_dictionary call does not show it.
void RecordingLearner::record_user_word(std::string_view word,
                                        std::span<const std::string> syllables) {
  std::string joined;
  for (const std::string& syllable : syllables) {
    joined += joined.empty() ? "" : " ";
    joined += syllable;
  }
  log_->push_back(call("learner.record_user_word", {word, joined}));
}
void RecordingLearner::retract_user_word(std::string_view word,
                                         std::span<const std::string> syllables) {
  std::string joined;
  for (const std::string& syllable : syllables) {
    joined += joined.empty() ? "" : " ";
    joined += syllable;
  }
  log_->push_back(call("learner.retract_user_word", {word, joined}));
}
// The pointer leads into the optional member, so it holds only while this learner lives and the
// test does not reset user_words. Unset gives null.
const dictionary::Dictionary* RecordingLearner::user_dictionary() const {
  log_->push_back(call("learner.user_dictionary"));
  return user_words ? &*user_words : nullptr;
}
void RecordingLearner::record_english_word(std::string_view word) {
  log_->push_back(call("learner.record_english_word", {word}));
}
void RecordingLearner::record_english_mode_word(std::string_view word) {
  log_->push_back(call("learner.record_english_mode_word", {word}));
}
const dictionary::WordList* RecordingLearner::english_words() const {
  log_->push_back(call("learner.english_words"));
  return personal_english ? &*personal_english : nullptr;
}
// An engaged pinyin_english wins even if its list is empty; only an unset one falls back to
// personal_english, and null is left when both are unset.
const dictionary::WordList* RecordingLearner::pinyin_english_words() const {
  log_->push_back(call("learner.pinyin_english_words"));
  if (pinyin_english) {
    return &*pinyin_english;
  }
  return personal_english ? &*personal_english : nullptr;
}
void RecordingLearner::record_transition(const core::Context& context, std::string_view word,
                                         std::uint32_t times) {
  log_->push_back(
      call("learner.record_transition", {context_text(context), word, std::to_string(times)}));
}
const core::PersonalNgram* RecordingLearner::personal_ngram() const {
  log_->push_back(call("learner.personal_ngram"));
  return personal_table ? &*personal_table : nullptr;
}
// The typed text comes first in the key, so a typo and its reverse are counted apart.
void RecordingLearner::record_typo(std::string_view typed, std::string_view intended) {
  log_->push_back(call("learner.record_typo", {typed, intended}));
  if (keeps_counts) {
    add_count(typo_counts, key(typed, intended), 1);
  }
}
void RecordingLearner::retract_typo(std::string_view typed, std::string_view intended) {
  log_->push_back(call("learner.retract_typo", {typed, intended}));
  if (keeps_counts) {
    add_count(typo_counts, key(typed, intended), -1);
  }
}
std::uint32_t RecordingLearner::typo_count(std::string_view typed,
                                           std::string_view intended) const {
  log_->push_back(call("learner.typo_count", {typed, intended}));
  return find_or_zero(typo_counts, key(typed, intended));
}
// Gives back the prepared result whatever the word is, and leaves the count maps alone.
core::Forgotten RecordingLearner::forget_word(std::string_view word) {
  log_->push_back(call("learner.forget_word", {word}));
  return forget_word_result;
}
core::Forgotten RecordingLearner::forget_sentence(std::string_view text) {
  log_->push_back(call("learner.forget_sentence", {text}));
  return forget_sentence_result;
}
bool RecordingLearner::forget_english_word(std::string_view word) {
  log_->push_back(call("learner.forget_english_word", {word}));
  return forget_english_word_result;
}
void RecordingLearner::save() {
  log_->push_back(call("learner.save"));
}

// The name is read before the event is moved into events, since a moved-from event may no longer
// hold it. The event is stored even while open is false.
void RecordingInputLog::append(core::InputEvent event) {
  log_->push_back(call("input_log.append", {core::input_event_name(event)}));
  events.push_back(std::move(event));
}
void RecordingInputLog::flush() {
  log_->push_back(call("input_log.flush"));
}
bool RecordingInputLog::is_open() const {
  log_->push_back(call("input_log.is_open"));
  return open;
}

// The entry carries no numbers; a test reads them from counts, where the added values stand in
// call order.
void RecordingUsageSink::add_counts(const core::UsageCounts& added) {
  log_->push_back(call("usage.add_counts"));
  counts.push_back(added);
}
// Unlike add_counts, this shows the commits in the entry and leaves counts as it is, so removals
// can be seen only in the log.
void RecordingUsageSink::remove_counts(const core::UsageCounts& removed) {
  log_->push_back(call("usage.remove_counts", {std::to_string(removed.commits)}));
}
void RecordingUsageSink::save() {
  log_->push_back(call("usage.save"));
}
core::UsageSnapshot RecordingUsageSink::snapshot() const {
  log_->push_back(call("usage.snapshot"));
  return {};
}

// The language appears in the entry but not in the lookup: a word has the same count for each
// language asked.
std::uint32_t RecordingVocabularyTracker::times_seen(core::Language language,
                                                     std::string_view word) const {
  log_->push_back(call("vocabulary.times_seen", {core::language_code(language), word}));
  return find_or_zero(seen, word);
}
// Does not raise the count in seen, so times_seen keeps giving what the test put there.
void RecordingVocabularyTracker::record_seen(core::Language language, std::string_view word) {
  log_->push_back(call("vocabulary.record_seen", {core::language_code(language), word}));
}
void RecordingVocabularyTracker::record_committed(core::Language language, std::string_view word,
                                                  bool used) {
  log_->push_back(
      call("vocabulary.record_committed", {core::language_code(language), word, used ? "1" : "0"}));
}
void RecordingVocabularyTracker::retract_seen(core::Language language, std::string_view word) {
  log_->push_back(call("vocabulary.retract_seen", {core::language_code(language), word}));
}
void RecordingVocabularyTracker::retract_committed(core::Language language, std::string_view word,
                                                   bool used) {
  log_->push_back(call("vocabulary.retract_committed",
                       {core::language_code(language), word, used ? "1" : "0"}));
}
void RecordingVocabularyTracker::save() {
  log_->push_back(call("vocabulary.save"));
}
core::VocabularySummary RecordingVocabularyTracker::review_list(core::Language language) const {
  log_->push_back(call("vocabulary.review_list", {core::language_code(language)}));
  return {};
}

core::Language RecordingTranslator::language() const {
  log_->push_back(call(slot_ + ".language"));
  return language_;
}
std::optional<core::Translation> RecordingTranslator::lookup_gloss(std::string_view word) const {
  log_->push_back(call(slot_ + ".lookup_gloss", {word}));
  const auto found = glosses.find(word);
  if (found == glosses.end()) {
    return std::nullopt;
  }
  return found->second;
}
// Replaces a gloss already held for the word instead of merging with it, and the next lookup_gloss
// returns the new one. The entry names only the word.
void RecordingTranslator::add_personal_glosses(std::string_view word,
                                               core::Translation translation) {
  log_->push_back(call(slot_ + ".add_personal_glosses", {word}));
  glosses.insert_or_assign(std::string(word), std::move(translation));
}
void RecordingTranslator::save() {
  log_->push_back(call(slot_ + ".save"));
}

core::PredictSettings RecordingPredictor::settings() const {
  log_->push_back(call("predictor.settings"));
  return configured;
}
// The sequence number is logged before the move, and the full request is kept for the test. No
// result is produced: take_result gives only what the test has queued.
void RecordingPredictor::request(core::PredictRequest request) {
  log_->push_back(call("predictor.request", {std::to_string(request.sequence)}));
  requests.push_back(std::move(request));
}
// Hands out the queued results oldest first, one for each call, and nullopt once the queue is
// empty.
std::optional<core::PredictResult> RecordingPredictor::take_result() {
  log_->push_back(call("predictor.take_result"));
  if (results.empty()) {
    return std::nullopt;
  }
  // Moved out before pop_front, which destroys the element that front refers to.
  core::PredictResult result = std::move(results.front());
  results.pop_front();
  return result;
}
bool RecordingPredictor::is_enabled() const {
  log_->push_back(call("predictor.is_enabled"));
  return enabled;
}

bool RecordingGlossFallback::is_enabled() const {
  log_->push_back(call("gloss_fallback.is_enabled"));
  return enabled;
}
void RecordingGlossFallback::request(core::Language language, std::string_view word) {
  log_->push_back(call("gloss_fallback.request", {core::language_code(language), word}));
}
// The exchange leaves results empty, so a second call returns nothing until the test adds more.
std::vector<core::GlossResult> RecordingGlossFallback::take_results() {
  log_->push_back(call("gloss_fallback.take_results"));
  return std::exchange(results, {});
}

// A missing previous word is written as "<s>" in both the entry and the map key, so the score of 你
// at the start is found under "<s>|你". An unknown pair gives nullopt, which a caller can tell from
// a stored score of 0.
std::optional<double>
RecordingNgramModel::transition_score(std::optional<std::string_view> previous,
                                      std::string_view word) const {
  const std::string k = key(previous.value_or("<s>"), word);
  log_->push_back(call("ngram.transition_score", {previous.value_or("<s>"), word}));
  const auto found = scores.find(k);
  if (found == scores.end()) {
    return std::nullopt;
  }
  return found->second;
}

} // namespace kestrune::testing
