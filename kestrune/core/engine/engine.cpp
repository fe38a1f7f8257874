/*
 * Assembles the engine and changes its parts. Replaceable components sit in slots that receive a
 * do-nothing implementation when none is given, so the slots are used without null checks. The
 * with_ methods consume the engine and hand it back for chained set-up, while the set_ methods and
 * install_rescorer change it in place. Several of them also clear caches whose entries were
 * computed from the part being replaced.
 */
#include "kestrune/core/engine/engine.h"

#include <algorithm>
#include <utility>

namespace kestrune::core {

namespace {

// A slot is never empty: a missing component leaves the slot's no-op in its place.
template <class Interface, class Noop>
std::unique_ptr<Interface> or_noop(std::unique_ptr<Interface> component) {
  if (component) {
    return component;
  }
  return std::make_unique<Noop>();
}

// No pinyin syllable starts with i, u or v, so in full pinyin a composition opening with one of
// them is free to select a mode.
bool is_prefix_letter(char c) {
  return c == 'i' || c == 'u' || c == 'v';
}

} // namespace

std::string_view scheme_event_name(std::uint8_t scheme) {
  switch (scheme) {
  case 0:
    return "xiaohe";
  case 1:
    return "ziranma";
  case 2:
    return "microsoft";
  case 3:
    return "sogou";
  default:
    return "";
  }
}

// The clock is kept as a pointer, so it must outlive this engine and any engine this one is moved
// into.
Engine::Engine(dictionary::Dictionary main, const base::Clock& clock)
    : dictionary(std::move(main)), learner_(std::make_unique<NoopLearner>()),
      input_log_(std::make_unique<NoopInputLogSink>()),
      translator_(std::make_unique<NoopTranslator>()),
      glossary_(std::make_unique<NoopTranslator>()), predictor_(std::make_unique<NoopPredictor>()),
      ngram_model_(std::make_unique<NoopNgramModel>()),
      usage_sink_(std::make_unique<NoopUsageSink>()),
      vocabulary_tracker_(std::make_unique<NoopVocabularyTracker>()),
      gloss_fallback_(std::make_unique<NoopGlossFallback>()), clock_(&clock) {}

Engine new_engine(dictionary::Dictionary dictionary, const base::Clock& clock) {
  return Engine(std::move(dictionary), clock);
}

Engine Engine::with_learner(std::unique_ptr<Learner> learner) && {
  learner_ = or_noop<Learner, NoopLearner>(std::move(learner));
  // The cached span entries are ordered by the old learner's counts.
  span_cache.borrow()->clear();
  ++learning_changes_;
  return std::move(*this);
}

Engine Engine::with_translator(std::unique_ptr<Translator> translator) && {
  translator_ = or_noop<Translator, NoopTranslator>(std::move(translator));
  return std::move(*this);
}

Engine Engine::with_glossary(std::unique_ptr<Translator> glossary) && {
  glossary_ = or_noop<Translator, NoopTranslator>(std::move(glossary));
  return std::move(*this);
}

Engine Engine::with_usage_sink(std::unique_ptr<UsageSink> usage_sink) && {
  usage_sink_ = or_noop<UsageSink, NoopUsageSink>(std::move(usage_sink));
  return std::move(*this);
}

Engine Engine::with_vocabulary_tracker(std::unique_ptr<VocabularyTracker> tracker) && {
  vocabulary_tracker_ = or_noop<VocabularyTracker, NoopVocabularyTracker>(std::move(tracker));
  return std::move(*this);
}

Engine Engine::with_input_log(std::unique_ptr<InputLogSink> input_log) && {
  input_log_ = or_noop<InputLogSink, NoopInputLogSink>(std::move(input_log));
  return std::move(*this);
}

Engine Engine::with_ngram_model(std::unique_ptr<NgramModel> model) && {
  ngram_model_ = or_noop<NgramModel, NoopNgramModel>(std::move(model));
  // Ids are the old model's, and the model chose some of the spans' words.
  lm_word_cache.borrow()->clear();
  lattice_cache.borrow()->lattices.clear();
  span_cache.borrow()->clear();
  letter_words.borrow()->by_letter.clear();
  return std::move(*this);
}

Engine Engine::with_english_words(dictionary::WordList words) && {
  english_words = std::move(words);
  return std::move(*this);
}

Engine Engine::with_emoji_table(EmojiTable table) && {
  emoji_table = std::move(table);
  return std::move(*this);
}

// The old extra dictionaries are destroyed here, so pointers to them from an earlier
// dictionary_list call become invalid.
void Engine::set_dictionaries(std::vector<dictionary::Dictionary> dictionaries) {
  extra_dictionaries = std::move(dictionaries);
  span_cache.borrow()->clear();
  leading_spans.borrow()->spans.clear();
  lm_word_cache.borrow()->clear();
  lattice_cache.borrow()->lattices.clear();
  letter_words.borrow()->by_letter.clear();
}

void Engine::set_fuzzy_rules(const FuzzyRules& rules) {
  if (rules != fuzzy_rules) {
    span_cache.borrow()->clear();
    leading_spans.borrow()->spans.clear();
  }
  fuzzy_rules = rules;
}

// Any code past the double-pinyin ones is stored as kFullPinyin, which lets other methods test
// scheme against that single value.
void Engine::set_shuangpin_scheme(std::uint8_t new_scheme) {
  scheme = new_scheme < kFullPinyin ? new_scheme : kFullPinyin;
  correction_cache.borrow()->reset();
}

// The pair is accepted or refused as a whole: i and v are taken, but i and i put both keys back to
// v and u. Equal keys would make one letter open both expression and question mode.
void Engine::set_prefix_keys(char expression, char question) {
  if (expression != question && is_prefix_letter(expression) && is_prefix_letter(question)) {
    expression_key = expression;
    question_key = question;
  } else {
    expression_key = 'v';
    question_key = 'u';
  }
}

void Engine::set_predictor(std::unique_ptr<Predictor> predictor) {
  ++generation;
  predictor_ = or_noop<Predictor, NoopPredictor>(std::move(predictor));
}

void Engine::set_gloss_fallback(std::unique_ptr<GlossFallback> fallback) {
  gloss_fallback_ = or_noop<GlossFallback, NoopGlossFallback>(std::move(fallback));
}

// A null scorer leaves the channel empty, which turns rescoring off. Otherwise the new worker
// starts before the old channel is dropped, and the shared state begins afresh for it.
void Engine::install_rescorer(std::unique_ptr<SentenceScorer> scorer) {
  std::optional<RescoreChannel> channel;
  if (scorer) {
    channel = start_rescore_worker(std::move(scorer));
  }
  // Dropping the old channel ends the old worker.
  rescore_worker = std::move(channel);
  *rescore_state.borrow() = RescoreState{};
  span_cache.borrow()->clear();
}

// Buffered passthrough text is pushed and flushed while the old sink is still in its slot; after
// the swap it would go to the new one.
void Engine::set_input_log(std::unique_ptr<InputLogSink> input_log) {
  flush_passthrough_text();
  input_log_->flush();
  input_log_ = or_noop<InputLogSink, NoopInputLogSink>(std::move(input_log));
}

// Learning and logging both follow this switch, overwriting whatever the two flags held. A
// repeated call with the same value returns early, so it neither raises the generation nor drops
// the surrounding text.
void Engine::set_private_mode(bool on) {
  if (on == private_mode) {
    return;
  }
  private_mode = on;
  no_learning = on;
  no_logging = on;
  if (on) {
    // Answers already under way were asked for the field before this one.
    ++generation;
    surrounding_text.reset();
  }
}

void Engine::set_app_name(std::string_view name) {
  app_name = std::string(name);
}

void Engine::set_surrounding_text(std::optional<std::string> text) {
  surrounding_text = std::move(text);
}

void Engine::save_learning_data() {
  learner_->save();
  input_log_->flush();
  usage_sink_->save();
  vocabulary_tracker_->save();
  translator_->save();
}

// The order is fixed: main dictionary, extras, then the learner's own if it has one, hence the 2
// extra places reserved. The pointers are borrowed, and the first goes stale if the engine is
// moved.
std::vector<const dictionary::Dictionary*> Engine::dictionary_list() const {
  std::vector<const dictionary::Dictionary*> list;
  list.reserve(extra_dictionaries.size() + 2);
  list.push_back(&dictionary);
  for (const dictionary::Dictionary& extra : extra_dictionaries) {
    list.push_back(&extra);
  }
  if (const dictionary::Dictionary* user = learner_->user_dictionary()) {
    list.push_back(user);
  }
  return list;
}

std::optional<ShuangpinScheme> Engine::double_pinyin_scheme() const {
  if (scheme < kFullPinyin) {
    return static_cast<ShuangpinScheme>(scheme);
  }
  return std::nullopt;
}

std::optional<char> Engine::active_question_key() const {
  if (scheme == kFullPinyin) {
    return question_key;
  }
  return std::nullopt;
}

void Engine::emoji_candidates(std::vector<CandidateItem>& candidates) const {
  if (emoji_table) {
    insert_emoji_candidates(*emoji_table, candidates);
  }
}

// A ring of recent results, failures included. Once it is full, next points at the oldest entry,
// which is overwritten; a hit does not renew an entry's place. Results depend on the text alone,
// so changes of scheme or dictionary need not clear it.
std::expected<std::vector<Segmentation>, PinyinError> Engine::parse(std::string_view text) const {
  auto memo = parse_memo.borrow();
  for (std::size_t i = 0; i < memo->filled; ++i) {
    if (memo->texts[i].first == text) {
      return memo->texts[i].second;
    }
  }
  auto parsed = parse_pinyin(text);
  memo->texts[memo->next] = {std::string(text), parsed};
  memo->next = (memo->next + 1) % ParseMemo::kTexts;
  memo->filled = std::min(memo->filled + 1, ParseMemo::kTexts);
  return parsed;
}

} // namespace kestrune::core
