// Candidate scoring and ordering: which dictionary matches of the typed syllables are shown,
// and in which order. Very large match sets are first cut down cheaply by a packed pre-ranking
// key; what is left is scored with the language model, the personal n-gram table and the
// learned choice counts, then sorted by a fixed list of criteria in which the score decides
// only where the span, its completeness and the user's choices for these keys tie.
//
//   ScoringContext context{.learner = learner, .ngram_model = model,
//                          .input_key = "nihao", .ln_total = std::log(total)};
//   std::vector<RawCandidate> ranked = prune_and_score(std::move(raw), 500, context);
//
// Scores are i64 thousandths of natural-log units; conversions saturate and NaN becomes 0, so
// no comparison ever meets an undefined value.
#pragma once

#include <compare>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrune/core/correction/spelling_correction.h"
#include "kestrune/core/engine/components/learner.h"
#include "kestrune/core/engine/components/ngram_model.h"
#include "kestrune/core/engine/lm_word_cache.h"
#include "kestrune/core/history/commit_context.h"
#include "kestrune/core/ngram/personal_ngram.h"
#include "kestrune/dictionary/dictionary.h"

namespace kestrune::core {

// One dictionary match of a syllable span. The texts are borrowed from the dictionary.
struct RawCandidate {
  std::uint64_t consumed = 0; // bytes of the lookup text the span covers
  // Unfinished syllables that letters follow: among a whole-segmentation match's syllables
  // but its last (which may be the syllable being typed), among all of a leading span's.
  std::uint64_t partial = 0;
  double cost = 0.0; // fuzzy cost of the match
  std::string_view text;
  std::string_view key; // syllables separated by " "
  std::uint32_t frequency = 0;
  bool full_match = false; // the key has exactly the syllables of the whole segmentation
  std::uint32_t choice_count = 0;
  // A whole-segmentation match whose last key syllable is exactly the complete last syllable
  // typed; true for every match of a shorter leading span.
  bool last_exact = false;
  // An unvouched word (is_unvouched_word) matched by letters that are not its whole reading (an
  // abbreviation, an unfinished syllable, a longer key, a fuzzy spelling): it goes after every
  // other candidate.
  bool held_back = false;
  // Where the match was found, for the cache of language-model ids: the dictionary's place in
  // the engine's list and the entry's place in that dictionary (DictionaryMatch::slot).
  std::uint32_t source = kNoSource;
  std::uint32_t slot = 0;

  static constexpr std::uint32_t kNoSource = 0xFFFFFFFF;

  friend bool operator==(const RawCandidate&, const RawCandidate&) = default;
};

struct ScoredCandidate {
  bool held_back = false;
  std::uint64_t consumed = 0;
  std::uint64_t partial = 0;
  std::int64_t score = 0; // thousandths of natural-log units
  std::uint64_t chars = 0;
  std::uint32_t input_choices = 0; // the learner's choices of the text for the keys covered
  bool full_match = false;
  bool last_exact = false;
  bool has_cost = false;
  std::string_view text;
  RawCandidate raw;
};

// What scoring reads besides the candidates; borrowed for one call.
struct ScoringContext {
  const Learner& learner;
  const NgramModel& ngram_model;
  NgramWeights weights;
  // The words committed before (the engine's commit context).
  Context context;
  // The spelling correction the query applied, if any: spans then cover corrected letters.
  const Correction* correction = nullptr;
  // The lookup text with every "'" removed.
  std::string_view input_key;
  // ln(max(total frequency of all dictionaries, 1)).
  double ln_total = 0.0;
  // The language-model ids of the entries of the first `cached_sources` dictionaries of the
  // list (those that stay while the engine runs), filled as they are scored; without it every
  // word is resolved by its text.
  LmWordCache* lm_words = nullptr;
  std::size_t cached_sources = 0;
  // The dictionary list the candidates' sources index; with `lm_words`, the model's score of a
  // word is weighed by the share its reading has of it (LmWordCache::reading_share).
  std::span<const dictionary::Dictionary* const> dictionaries;
};

// At most `limit` candidates with pairwise different texts, best first. A list longer than
// 4 × limit is first cut to the 2 × limit with the highest pre-ranking keys.
std::vector<RawCandidate> prune_and_score(std::vector<RawCandidate> candidates, std::uint64_t limit,
                                          const ScoringContext& context);

// The pre-ranking key, higher is better: not held back, whole-segmentation match, no unfinished
// inner syllable, span length, fewer unfinished inner syllables, exact last syllable, choice count,
// frequency lowered by the fuzzy cost, no fuzzy cost, fewer characters, packed into 93 bits.
__extension__ typedef unsigned __int128 PruneKey;
PruneKey prune_key(const RawCandidate& candidate);

// prune_and_score working in buffers that a caller keeps from key to key, so that the tens of
// thousands of matches of a lone initial are not laid out in fresh memory each time. With
// `cut_to_pruned`, the list stands for a longer one that was cut short (only the best of many
// matches were looked up): it is cut to 2 × limit whenever it is longer than that, as the full
// list would have been.
struct PruneBuffers {
  std::vector<std::pair<PruneKey, std::size_t>> keys;
  std::vector<RawCandidate> kept;
};
std::vector<RawCandidate> prune_and_score(std::span<const RawCandidate> candidates,
                                          std::uint64_t limit, const ScoringContext& context,
                                          PruneBuffers& buffers, bool cut_to_pruned = false);

// The candidates with their scores and sort fields, in input order.
std::vector<ScoredCandidate> score_candidates(std::span<const RawCandidate> candidates,
                                              const ScoringContext& context);

// The final order (less: `a` is shown first): not held back, whole-segmentation match, no
// unfinished inner syllable (letters typed in full are read in full before they are read as
// abbreviations), longer span, fewer unfinished inner syllables, exact last syllable, more
// choices for these keys, higher score, no fuzzy cost, fewer characters, then the text byte by
// byte.
std::strong_ordering candidate_order(const ScoredCandidate& a, const ScoredCandidate& b);

// The first occurrence of each text of a sorted list, at most `limit` of them.
std::vector<RawCandidate> take_distinct(std::span<const ScoredCandidate> sorted,
                                        std::uint64_t limit);

// round(value) as thousandths' integer: halves away from zero, saturating at both ends of
// i64, NaN giving 0. `value` is already multiplied by 1000.
std::int64_t saturating_round(double value);

// Code points of `text`, counted without decoding (bytes that do not continue a sequence).
std::uint64_t character_count(std::string_view text);

} // namespace kestrune::core
