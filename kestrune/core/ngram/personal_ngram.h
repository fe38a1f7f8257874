// PersonalNgram: which word the user committed after which one or two words before it, as
// word bigram and trigram counts with their totals, and the blend that bends a language-model
// score towards those habits. The frequency learner owns the one table of the system, keeps it
// in user-ngram.tsv (to_tsv / from_tsv) and hands it to the engine's scoring read-only.
//
//   PersonalNgram table;
//   table.add_transition({.previous = "我们"}, "一起", 1);
//   double h = table.adjust_score({.previous = "我们"}, "一起", lm_score, NgramWeights{});
//
// Words are compared byte for byte. A missing context word is the literal "<s>", stored and
// written like any other word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestrune/core/history/commit_context.h"

namespace kestrune::core {

// Stands in for a missing previous or earlier word.
inline constexpr std::string_view kSentenceStartWord = "<s>";

// The pruning limit: an addition that leaves more bigram plus trigram entries than this halves
// the table until it is back within it.
inline constexpr std::uint64_t kMaxNgramEntries = 200'000;

// The count of a word above which its unigram share weighs in: more than one pick (a pick
// counts 2, a word of a sentence committed whole 1), as one commit may be a slip.
inline constexpr std::uint32_t kSettledCount = 3;

// The four constants of the blend, with the engine's values.
struct NgramWeights {
  double lambda = 0.8;     // weight of the bigram against the unigram estimate
  double prior = 8.0;      // commits of a context before its habits count half
  double max_weight = 0.5; // the personal estimate never gets more weight than this
  double discount = 0.75;  // absolute discount of the trigram counts

  friend bool operator==(const NgramWeights&, const NgramWeights&) = default;
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

// A hash map keyed by text that is searched with string views, without allocating.
template <class V> using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

using WordCounts = TextMap<std::uint32_t>;
// context word -> next word -> count
using BigramCounts = TextMap<WordCounts>;
// earlier word -> previous word -> next word -> count
using TrigramCounts = TextMap<TextMap<WordCounts>>;

class PersonalNgram {
public:
  struct Parsed;

  PersonalNgram() = default;
  // A table that prunes itself past `max_entries` bigram plus trigram entries instead of
  // kMaxNgramEntries; 0 never prunes (a table of what other records bound themselves).
  explicit PersonalNgram(std::uint64_t max_entries) : max_entries_(max_entries) {}

  // Builds a table from count maps, computing the totals. Zero counts and emptied maps are
  // left out, so the table's invariants hold whatever the maps held.
  static PersonalNgram from_counts(BigramCounts bigrams, TrigramCounts trigrams);
  // Reads the rows of user-ngram.tsv; never fails. Bad lines are skipped and their numbers
  // (from 1, every line counted) returned with the table.
  static Parsed from_tsv(std::string_view text);
  // The rows of user-ngram.tsv without its header: bigram rows sorted by (context, word), then
  // trigram rows sorted by (earlier, previous, word), byte order.
  std::string to_tsv() const;

  // Records `times` more commits of `word` after `context`, then prunes when the table grew
  // past its bound; returns how many times pruning halved every count (almost always 0).
  // Nothing happens for an empty word, times 0, or a word or context word holding TAB, CR or
  // LF (it could not be written back as a row).
  std::uint32_t add_transition(const Context& context, std::string_view word, std::uint32_t times);
  // Takes back up to `times` such commits; the totals never go below 0.
  void remove_transition(const Context& context, std::string_view word, std::uint32_t times);
  // Removes every bigram and trigram in which `word` takes any place; returns the sum of the
  // bigram counts removed (saturating), 0 when it was in no bigram.
  std::uint32_t remove_word(std::string_view word);

  // Removes every bigram and trigram whose previous and next word follow each other somewhere
  // in `text` (the pairs that committing `text` as a sentence taught, however it was cut into
  // words), down to what `spared` holds of each; returns the sum of the counts taken.
  std::uint64_t remove_pairs_within(std::string_view text, const PersonalNgram* spared = nullptr);

  // Whether `text` reads as words each of which was learned after the one before, and each
  // after the first two also after the two before it: what committing its words one after
  // another teaches, however it was cut. Pairs that other commits chain through it do not
  // reach the third word. Only counts beyond what `spared` holds of a pair count.
  bool holds_pairs_through(std::string_view text, const PersonalNgram* spared = nullptr) const;

  // The bigram count of `word` after `previous` ("<s>" when none); 0 when absent.
  std::uint32_t count(std::optional<std::string_view> previous, std::string_view word) const;
  // The trigram count of `word` after `earlier` and `previous` ("<s>" for none); 0 when absent.
  std::uint32_t count(std::string_view earlier, std::string_view previous,
                      std::string_view word) const;
  // Bigram entries plus trigram entries.
  std::uint64_t pair_count() const { return bigram_entries_ + trigram_entries_; }

  // `score` (a natural log of a probability) blended with the personal probability of `word`
  // after `context`; a word counted less than kSettledCount counts as unseen in the unigram
  // share, but its pairs after a real word count. Unchanged without a previous word (the
  // sentence-start row pools the first words of unrelated inputs: a word picked once there
  // would be put before the start of every input) and when the context was never seen. Never
  // below ln of the smallest normal double. Allocates nothing.
  double adjust_score(const Context& context, std::string_view word, double score,
                      const NgramWeights& weights) const;
  // False when adjust_score after `context` leaves every score unchanged (no previous word, or
  // one never seen), so that a caller scoring many words after one context can skip them all.
  bool adjusts_after(const Context& context) const;

  const BigramCounts& bigrams() const { return bigrams_; }
  const WordCounts& context_totals() const { return context_totals_; }
  const WordCounts& word_totals() const { return word_totals_; }
  const TrigramCounts& trigrams() const { return trigrams_; }
  const TextMap<WordCounts>& trigram_context_totals() const { return trigram_context_totals_; }
  std::uint64_t total() const { return total_; }
  // The sum of `word`'s counts over all contexts; 0 when absent.
  std::uint32_t word_total(std::string_view word) const;

  friend bool operator==(const PersonalNgram&, const PersonalNgram&) = default;

private:
  // Halves every count until the table is within its bound; returns how many times.
  std::uint32_t prune();
  // Take up to `amount` off one bigram or trigram and its totals.
  void lower_bigram(std::string_view previous, std::string_view word, std::uint32_t amount);
  void lower_trigram(std::string_view earlier, std::string_view previous, std::string_view word,
                     std::uint32_t amount);

  BigramCounts bigrams_;
  WordCounts context_totals_;
  WordCounts word_totals_;
  TrigramCounts trigrams_;
  TextMap<WordCounts> trigram_context_totals_;
  std::uint64_t total_ = 0;
  std::uint64_t bigram_entries_ = 0;
  std::uint64_t trigram_entries_ = 0;
  std::uint64_t max_entries_ = kMaxNgramEntries;
};

struct PersonalNgram::Parsed {
  PersonalNgram table;
  std::vector<std::size_t> bad_lines;
};

} // namespace kestrune::core
