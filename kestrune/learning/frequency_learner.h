// FrequencyLearner: the engine's Learner. It counts what the user commits (word choices,
// choices per input string, word transitions, typos), keeps the words the user made and the
// English words the user typed, rebuilds from them the user dictionary and the personal English
// word list that the engine searches, and saves each changed table to its own file beside
// user.tsv (formats in learning_files.h).
//
//   auto learner = learning::load_frequency_learner(user_folder / "user.tsv");
//   if (!learner) ... learning::empty_frequency_learner() ...   // memory only
//   engine =
//   std::move(engine).with_learner(std::make_unique<FrequencyLearner>(std::move(*learner)));
//
// It returns raw counts; the engine scores them. It never decides when to learn or save. A word
// or key that is empty, only white space, or holds a TAB, CR or LF is never recorded: it could
// not be written as a row that reads back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kestrune/core/engine/components/learner.h"
#include "kestrune/core/ngram/personal_ngram.h"
#include "kestrune/dictionary/dictionary.h"
#include "kestrune/dictionary/word_list.h"
#include "kestrune/learning/learning_file_error.h"
#include "kestrune/learning/learning_tables.h"

namespace kestrune::learning {

// The input choices are bounded: a record that leaves more (input, word) pairs than this halves
// every count.
inline constexpr std::uint64_t kMaxInputChoicePairs = 50'000;
// So are the sentences committed whole: a new one past this many drops the record of the one
// committed least recently (its pairs stay, as what no record names).
inline constexpr std::uint64_t kMaxSentenceRecords = 20'000;

class FrequencyLearner final : public core::Learner {
public:
  // The seven tables, in the order save() visits them.
  enum class Table : std::size_t {
    Choices,
    UserWords,
    English,
    Ngram,
    InputChoices,
    Typos,
    Sentences,
  };

  // Memory only: every table empty, no path; save() does nothing.
  FrequencyLearner() = default;

  void record_choice(std::string_view word) override;
  std::uint32_t choice_count(std::string_view word) const override;
  void record_input_choice(std::string_view input, std::string_view word) override;
  std::uint32_t input_choice_count(std::string_view input, std::string_view word) const override;
  void record_raw_input(std::string_view input) override;
  std::uint32_t raw_input_count(std::string_view input) const override;
  void record_declined_lead(std::string_view input) override;
  bool lead_declined(std::string_view input) const override;
  void retract_choice(std::string_view word) override;
  void retract_input_choice(std::string_view input, std::string_view word) override;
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
  void record_sentence_transition(std::string_view sentence, const core::Context& context,
                                  std::string_view word, std::uint32_t times) override;
  void retract_sentence_transition(std::string_view sentence, const core::Context& context,
                                   std::string_view word, std::uint32_t times) override;
  void record_typo(std::string_view typed, std::string_view intended) override;
  void retract_typo(std::string_view typed, std::string_view intended) override;
  std::uint32_t typo_count(std::string_view typed, std::string_view intended) const override;
  // A user word takes with it what made it (as forget_sentence does for its text).
  core::Forgotten forget_word(std::string_view word) override;
  core::Forgotten forget_sentence(std::string_view text) override;
  bool forget_english_word(std::string_view word) override;
  // Writes every dirty table to its file; a file that fails stays dirty for the next save.
  void save() override;

  // The path of user.tsv; none for a memory-only learner.
  const std::optional<std::filesystem::path>& path() const { return path_; }
  bool is_dirty(Table table) const { return dirty_[static_cast<std::size_t>(table)]; }

  const ChoiceCounts& choice_counts() const { return choices_; }
  const NestedCounts& input_choices() const { return input_choices_; }
  // (input string, word) pairs of the input choices.
  std::uint64_t input_choice_pairs() const { return input_choice_pairs_; }
  const core::PersonalNgram& ngram() const { return ngram_; }
  const UserWords& user_words() const { return user_words_; }
  const EnglishWords& english() const { return english_; }
  const NestedCounts& typos() const { return typos_; }
  const SentenceRecords& sentences() const { return sentences_; }

private:
  friend std::expected<FrequencyLearner, LearningFileError>
  load_frequency_learner(const std::filesystem::path& user_tsv);

  void mark(Table table) { dirty_[static_cast<std::size_t>(table)] = true; }
  void rebuild_user_dictionary();
  // Forgets the learned pairs of words that follow each other within `text` and the user
  // words inside it that were never committed on their own; true when anything went.
  bool forget_what_made(std::string_view text);
  // Forgets the word's choice count and its choices under every input; true when any was kept.
  bool forget_choices(std::string_view word);
  void add_english_word(std::string_view word, bool english_mode);
  void rebuild_english_words();
  void halve_input_choices();
  // Takes back the transitions that commits of the sentence `text` recorded, and their record;
  // true when there was one.
  bool forget_sentence_record(std::string_view text);
  // The records' claims, counted again from the records.
  void count_claims();
  // Drops the records that claim more of a pair than it holds, each alone or all of them
  // together: the pair was lowered where no record could follow (another build, a hand edit),
  // so they no longer say which commits taught what. Returns how many went.
  std::size_t drop_overclaiming_records();
  // Whether `bigram` is more than ngram_ holds of `word` after `context`'s previous word, or
  // `trigram` more than it holds after both its words.
  bool more_than_held(const core::Context& context, std::string_view word, std::uint32_t bigram,
                      std::uint32_t trigram) const;
  // Whether the records together claim more of `word` after `context` (or of the pair) than
  // ngram_ holds.
  bool claims_more_than_held(const core::Context& context, std::string_view word) const;
  bool claims_more_than_held(const TaughtPair& pair) const;
  // Halves every record's counts, as the pairs they name were halved `times` times.
  void halve_sentence_records(std::uint32_t times);
  // Drops the records with a pair for which `names` holds; returns how many went.
  template <class Names> std::size_t drop_records_naming(Names names);

  std::optional<std::filesystem::path> path_;
  ChoiceCounts choices_;
  NestedCounts input_choices_;
  std::uint64_t input_choice_pairs_ = 0;
  core::PersonalNgram ngram_;
  UserWords user_words_;
  std::optional<dictionary::Dictionary> user_dictionary_;
  EnglishWords english_;
  std::optional<dictionary::WordList> english_list_;
  // The words of english_list_ that pinyin input offers; built only while some word was
  // learned in English mode alone (english_mode_words_ of them), else english_list_ serves.
  std::optional<dictionary::WordList> pinyin_english_list_;
  std::size_t english_mode_words_ = 0;
  NestedCounts typos_;
  SentenceRecords sentences_;
  // What the records claim of each pair of ngram_, summed over the records: never more than
  // the pair holds. What a deletion takes without a record of its own stops there.
  core::PersonalNgram claimed_{/*max_entries=*/0};
  // The count behind SentenceRecord::last_committed.
  std::uint64_t sentence_commits_ = 0;
  std::array<bool, 7> dirty_{};
  // FNV-1a 64 of each file's text as last read or written; none before either.
  std::array<std::optional<std::uint64_t>, 7> saved_digests_{};
};

// A learner that learns in memory only.
FrequencyLearner empty_frequency_learner();

// Reads user.tsv and its six siblings. A missing file is an empty table; a file that exists
// but cannot be read fails the whole load, so that the caller learns in memory only and the
// unreadable file is never overwritten. Bad rows are skipped with one warning per file.
std::expected<FrequencyLearner, LearningFileError>
load_frequency_learner(const std::filesystem::path& user_tsv);

} // namespace kestrune::learning
