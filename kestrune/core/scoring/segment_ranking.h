// Segment ranking: the best whole sentence over every reading of typed letters (a syllable
// graph) or over one parsed syllable list. It gives every piece its fuzzy spellings and, on
// request, the pieces of the letters' first reading their keyboard-typo spellings with their
// costs, builds sentences over them, and, while the neural re-ranking worker runs, either queues
// the sentence texts for neural scoring or, once every text has a cached neural score, trades
// half of each sentence's language-model part for half of its neural score and picks again.
//
//   RankedSegment ranked = rank_segment_candidates(sources, graph, /*typo_pass=*/true,
//                                                  /*keep_trailing=*/false);
//   if (ranked.sentence) ... ranked.sentence->text ...
//
// The candidate query, spelling correction, English tails, cloud hints and commits all ask it
// for the sentence of their letters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kestrune/core/engine/components/learner.h"
#include "kestrune/core/engine/components/ngram_model.h"
#include "kestrune/core/engine/engine_weights.h"
#include "kestrune/core/engine/rescoring.h"
#include "kestrune/core/engine/span_cache.h"
#include "kestrune/core/history/history.h"
#include "kestrune/core/ngram/personal_ngram.h"
#include "kestrune/core/parser/fuzzy_rules.h"
#include "kestrune/core/parser/pinyin_parser.h"
#include "kestrune/core/parser/syllable_graph.h"
#include "kestrune/core/parser/syllable_variants.h"
#include "kestrune/core/sentence/sentence.h"
#include "kestrune/core/sentence/sentence_builder.h"
#include "kestrune/dictionary/dictionary.h"

namespace kestrune::core {

// Sentences built while the re-ranking worker runs, so that it has alternatives to score.
inline constexpr std::uint64_t kRescoredSentences = 6;

// The n-gram blend constants among the engine's weights.
inline NgramWeights ngram_weights(const EngineWeights& weights) {
  return NgramWeights{.lambda = weights.ngram_lambda,
                      .prior = weights.ngram_prior,
                      .max_weight = weights.ngram_max_weight,
                      .discount = weights.ngram_discount};
}

// What ranking reads and writes besides the syllables; borrowed for one call.
struct SegmentRankingSources {
  std::span<const dictionary::Dictionary* const> dictionaries; // the engine's list, in order
  const FuzzyRules& fuzzy_rules;
  bool full_pinyin = true; // keyboard typos are tried under full pinyin only
  const Learner& learner;
  const NgramModel& ngram_model;
  const EngineWeights& weights;
  double sentence_window = 0.0;
  double neural_weight = 0.0;
  std::uint64_t context_chars = 0;
  // The left context of re-ranking: the text around the caret, else the committed history.
  std::optional<std::string_view> surrounding_text;
  const History& history;
  // The state of a running re-ranking worker; null when none runs.
  RescoreState* rescore = nullptr;
  SpanCache& span_cache;
  // The language-model ids of dictionary entries by slot, for the first `cached_sources`
  // dictionaries; none: words are looked up by their text.
  LmWordCache* lm_words = nullptr;
  std::size_t cached_sources = 0;
  // The lattices of earlier calls over the same sources, continued where they still hold;
  // null: every lattice is built afresh.
  SentenceLatticeCache* lattices = nullptr;
  // Words the user picked for their keys lead in the sentences (SentenceSources::leads).
  bool leads = true;
};

struct RankedSegment {
  std::optional<Sentence> sentence;
  bool rescored = false; // neural scores were merged into the choice
};

RankedSegment rank_segment_candidates(const SegmentRankingSources& sources,
                                      const SyllableGraph& readings, bool typo_pass,
                                      bool keep_trailing);
// Over the one reading `syllables`.
RankedSegment rank_segment_candidates(const SegmentRankingSources& sources,
                                      std::span<const PinyinSyllable> syllables, bool typo_pass,
                                      bool keep_trailing);

// The ranking with `keep_trailing` and, built in the same pass where they can be, the
// sentences without it, not yet ranked: rank_sentences then gives what rank_segment_candidates
// without `keep_trailing` would. None: they must be built by that call.
struct TrailingRanking {
  RankedSegment kept;
  std::optional<std::vector<Sentence>> left_out;
};
TrailingRanking rank_keeping_trailing(const SegmentRankingSources& sources,
                                      const SyllableGraph& readings, bool typo_pass);

// The ranking of built sentences, best first: those more than the window below the best
// dropped, then the neural scores queued for or merged into them as above.
RankedSegment rank_sentences(const SegmentRankingSources& sources, std::vector<Sentence> sentences);

// The alternatives of every syllable: itself at cost 0, its fuzzy spellings at ln 2 and, when
// `typo_pass` holds and the syllables qualify (at least 4 letters, none but the last
// unfinished, full pinyin), the keyboard typos of each complete syllable at their kind's cost
// less the relief the user's recorded typos earn.
std::vector<SyllableVariants> segment_variants(const SegmentRankingSources& sources,
                                               std::span<const PinyinSyllable> syllables,
                                               bool typo_pass);

// The lattice edges of a graph: every piece with its fuzzy spellings, and the complete pieces of
// the first reading with their keyboard typos when that reading qualifies as above.
std::vector<LatticeEdge> reading_edges(const SegmentRankingSources& sources,
                                       const SyllableGraph& readings, bool typo_pass);

// The last `count` characters of `text` (all of it when shorter); never cuts a code point.
std::string_view last_characters(std::string_view text, std::uint64_t count);

} // namespace kestrune::core
