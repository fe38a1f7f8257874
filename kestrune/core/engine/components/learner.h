// Learner: the engine's learning interface — choice counts, per-keys choices, user words,
// personal English words, word transitions, typos — and NoopLearner, the built-in learner of a
// fresh engine, which remembers nothing. The frequency learner of the learning records is the
// real implementation.
//
// While the engine's `no_learning` flag is set (a private input field) it makes none of the
// recording and retracting calls; it still makes the queries, `save`, and the forgetting
// calls, which carry out the user's explicit request to delete a candidate.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kestrune/core/candidate/forgotten.h"
#include "kestrune/core/history/commit_context.h"
#include "kestrune/dictionary/dictionary.h"
#include "kestrune/dictionary/word_list.h"

namespace kestrune::core {

// The user's word bigram and trigram counts, owned by the learner.
class PersonalNgram;

// Words and keys are borrowed for the length of a call. The tables handed out by
// `user_dictionary`, `english_words` and `personal_ngram` belong to the learner and stay valid
// until its next recording, retracting or forgetting call.
class Learner {
public:
  virtual ~Learner() = default;

  virtual void record_choice(std::string_view word) = 0;
  virtual std::uint32_t choice_count(std::string_view word) const = 0;
  virtual void record_input_choice(std::string_view keys, std::string_view word) = 0;
  virtual std::uint32_t input_choice_count(std::string_view keys, std::string_view word) const = 0;
  // The keys were committed as typed: the same as recording the word "<raw>" for them.
  virtual void record_raw_input(std::string_view keys) = 0;
  virtual std::uint32_t raw_input_count(std::string_view keys) const = 0;
  // The user deleted a sentence that learning had put there for these keys: their sentence is
  // built as for a new user, without what the learner taught, until a choice is recorded for
  // them again.
  virtual void record_declined_lead(std::string_view keys) = 0;
  virtual bool lead_declined(std::string_view keys) const = 0;
  virtual void retract_choice(std::string_view word) = 0;
  virtual void retract_input_choice(std::string_view keys, std::string_view word) = 0;
  virtual void retract_transition(const Context& context, std::string_view word,
                                  std::uint32_t times) = 0;
  virtual void record_user_word(std::string_view word, std::span<const std::string> syllables) = 0;
  // A user word that a commit made, taken back with the commit: removed while it is stored
  // with these syllables.
  virtual void retract_user_word(std::string_view word, std::span<const std::string> syllables) = 0;
  // The dictionary of the user's words; null while there are none.
  virtual const dictionary::Dictionary* user_dictionary() const = 0;
  virtual void record_english_word(std::string_view word) = 0;
  // A word committed in English mode: English mode offers it as a personal word, pinyin input
  // only once it is also learned there (record_english_word).
  virtual void record_english_mode_word(std::string_view word) = 0;
  // The personal English words; null while none was learned.
  virtual const dictionary::WordList* english_words() const = 0;
  // The personal English words that pinyin input offers: all but those learned in English
  // mode alone; null while there are none.
  virtual const dictionary::WordList* pinyin_english_words() const = 0;
  virtual void record_transition(const Context& context, std::string_view word,
                                 std::uint32_t times) = 0;
  // Null means no personal adjustment of scores.
  virtual const PersonalNgram* personal_ngram() const = 0;
  // A transition that committing the sentence `sentence` whole recorded (as record_transition
  // does), or that erasing such a commit takes back: the record of which sentences the user
  // committed, and of what forget_sentence takes back for one.
  virtual void record_sentence_transition(std::string_view sentence, const Context& context,
                                          std::string_view word, std::uint32_t times) = 0;
  virtual void retract_sentence_transition(std::string_view sentence, const Context& context,
                                           std::string_view word, std::uint32_t times) = 0;
  virtual void record_typo(std::string_view typed, std::string_view intended) = 0;
  virtual void retract_typo(std::string_view typed, std::string_view intended) = 0;
  virtual std::uint32_t typo_count(std::string_view typed, std::string_view intended) const = 0;
  virtual Forgotten forget_word(std::string_view word) = 0;
  // What committing the sentence `text` taught: what forget_word forgets of the whole text
  // (the user word it became, what it was chosen for under its keys: a run chosen in pieces is
  // remembered as one text) and the transitions its commits as a sentence recorded. A text
  // committed in words, one commit after another, taught the pairs of those words after each
  // other. What other commits taught stays, its words' choices and pairs among them.
  virtual Forgotten forget_sentence(std::string_view text) = 0;
  // True when there was such a personal English word.
  virtual bool forget_english_word(std::string_view word) = 0;
  // Writes what changed; reports its own failures.
  virtual void save() = 0;
};

// Not final: a test learner overrides the few operations it watches.
class NoopLearner : public Learner {
public:
  void record_choice(std::string_view) override {}
  std::uint32_t choice_count(std::string_view) const override { return 0; }
  void record_input_choice(std::string_view, std::string_view) override {}
  std::uint32_t input_choice_count(std::string_view, std::string_view) const override { return 0; }
  void record_raw_input(std::string_view) override {}
  std::uint32_t raw_input_count(std::string_view) const override { return 0; }
  void record_declined_lead(std::string_view) override {}
  bool lead_declined(std::string_view) const override { return false; }
  void retract_choice(std::string_view) override {}
  void retract_input_choice(std::string_view, std::string_view) override {}
  void retract_transition(const Context&, std::string_view, std::uint32_t) override {}
  void record_user_word(std::string_view, std::span<const std::string>) override {}
  void retract_user_word(std::string_view, std::span<const std::string>) override {}
  const dictionary::Dictionary* user_dictionary() const override { return nullptr; }
  void record_english_word(std::string_view) override {}
  void record_english_mode_word(std::string_view) override {}
  const dictionary::WordList* english_words() const override { return nullptr; }
  const dictionary::WordList* pinyin_english_words() const override { return nullptr; }
  void record_transition(const Context&, std::string_view, std::uint32_t) override {}
  const PersonalNgram* personal_ngram() const override { return nullptr; }
  void record_sentence_transition(std::string_view, const Context&, std::string_view,
                                  std::uint32_t) override {}
  void retract_sentence_transition(std::string_view, const Context&, std::string_view,
                                   std::uint32_t) override {}
  void record_typo(std::string_view, std::string_view) override {}
  void retract_typo(std::string_view, std::string_view) override {}
  std::uint32_t typo_count(std::string_view, std::string_view) const override { return 0; }
  Forgotten forget_word(std::string_view) override { return {}; }
  Forgotten forget_sentence(std::string_view) override { return {}; }
  bool forget_english_word(std::string_view) override { return false; }
  void save() override {}
};

} // namespace kestrune::core
