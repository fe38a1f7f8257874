// Sentence building: dictionary words of one to eight syllables laid over the pieces of every
// reading of the typed letters (the edges of a syllable graph, or the positions of one
// segmentation), every way through that lattice scored with the language model, the learned
// choice counts and the personal n-gram table, the eight best partial paths kept at each node,
// and the best distinct sentences read back.
//
//   const std::vector<const Dictionary*> dictionaries = engine.dictionary_list();
//   SentenceSources sources{.dictionaries = dictionaries, .ngram_model = model,
//                           .learner = learner, .personal = learner.personal_ngram()};
//   auto sentences = build_sentences(sources, edges, graph.end, /*keep_trailing=*/false,
//                                    /*max_sentences=*/1, span_cache);
//
// A node that no dictionary word starts at is carried through as a gap, so every input yields a
// sentence. Dictionary look-ups go through the caller's span cache, which makes the repeated
// queries of one composition cheap; the caller empties it when the dictionaries, the learner,
// the variants in force or the learned counts change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/core/engine/components/learner.h"
#include "kestrune/core/engine/components/ngram_model.h"
#include "kestrune/core/engine/lm_word_cache.h"
#include "kestrune/core/engine/span_cache.h"
#include "kestrune/core/ngram/personal_ngram.h"
#include "kestrune/core/parser/syllable_variants.h"
#include "kestrune/core/sentence/sentence.h"
#include "kestrune/dictionary/dictionary.h"

namespace kestrune::core {

// Words span at most this many positions.
inline constexpr std::size_t kMaxWordSyllables = 8;
// Partial paths kept per lattice column.
inline constexpr std::size_t kLatticeBeam = 8;
// Entries a span offers: more when a position is unfinished, as it then matches many keys.
inline constexpr std::size_t kSpanEntriesComplete = 6;
inline constexpr std::size_t kSpanEntriesIncomplete = 20;
// Dictionary frequencies come from other text than the language model's counts, so a span also
// offers the words the model's unigram ranks first among its best-ranked words, and keeps a few
// more that are laid only after a word the model pairs them with (see SpanLookup).
inline constexpr std::size_t kSpanEntriesByModel = 6;
inline constexpr std::size_t kSpanEntriesAfterContext = 16;
// Words the user has committed that a span offers beyond those, however low they rank.
inline constexpr std::size_t kSpanLearnedEntries = 4;
inline constexpr std::size_t kSpanModelWindow = 64;
// The span cache starts a new generation when a new key would take the current one past this
// many keys. A line of typing looks up a few hundred spans of a few kilobytes each, so this
// keeps the last few lines (reused from key to key and across lines) in about two megabytes a
// generation.
inline constexpr std::size_t kSpanCacheLimit = 1024;
// The transition charged for a gap: no word, no language model.
inline constexpr double kGapTransition = -30.0;
// What reading a bare initial costs where the letters go on after it, when the same letters
// could also be read otherwise: the letters were typed in full, so an abbreviation is the
// unlikely reading. Paths of one segmentation all pay it alike, so it never changes their
// order; it is kept out of the sentence's reported score.
inline constexpr double kInnerInitialCost = 6.0;

// What sentence building reads besides the edges: everything is borrowed for one call.
struct SentenceSources {
  // The engine's dictionary list, in its order.
  std::span<const dictionary::Dictionary* const> dictionaries;
  const NgramModel& ngram_model;
  const Learner& learner; // choice counts
  NgramWeights weights;
  const PersonalNgram* personal = nullptr; // none: no personal adjustment
  // The language-model ids of the entries of the first `cached_sources` dictionaries, found
  // once per entry (see LmWordCache); none: a span's words are looked up by their text.
  LmWordCache* lm_words = nullptr;
  std::size_t cached_sources = 0;
  // A word the user chose most for its keys, three times or more, is made likelier where those
  // keys come inside a sentence; false where the user declined that for the letters typed.
  bool leads = true;
};

// One piece that words are laid over: the letters between nodes `from` and `to` of a syllable
// graph, with the spellings they may match.
struct LatticeEdge {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  SyllableVariants variants;

  friend bool operator==(const LatticeEdge&, const LatticeEdge&) = default;
};

// The sentences over edges that may end in a lone unfinished letter, read with the letter kept
// and left out from one lattice. `left_out` is none where that lattice does not hold the one
// without the letter (leaving the letter out drops other pieces too, a piece ending before it
// is unfinished, or the only words from an earlier node go through it): build_sentences
// without `keep_trailing` then has them.
struct TrailingSentences {
  std::vector<Sentence> kept;
  std::optional<std::vector<Sentence>> left_out;
};

// The lattices of the last few calls of build_sentences, so that the next call builds only
// the columns that its changed edges reach: a key typed at the end of a composition changes the
// edges near its end, and every column before them is the same as before. Valid only while the
// sources stay the same (dictionaries, language model, learner, personal table); the owner
// clears it when any of them changes.
class SentenceLatticeCache {
public:
  // Lattices kept: with and without keyboard typos, a head and the whole input.
  static constexpr std::size_t kLattices = 4;

  SentenceLatticeCache();
  ~SentenceLatticeCache();
  SentenceLatticeCache(SentenceLatticeCache&&) noexcept;
  SentenceLatticeCache& operator=(SentenceLatticeCache&&) noexcept;

  void clear();
  std::size_t size() const;

  struct State;

private:
  friend std::vector<Sentence> build_sentences(const SentenceSources&, std::span<const LatticeEdge>,
                                               std::uint32_t, bool, std::uint64_t, SpanCache&,
                                               SentenceLatticeCache*);
  friend TrailingSentences build_sentences_with_trailing(const SentenceSources&,
                                                         std::span<const LatticeEdge>,
                                                         std::uint32_t, std::uint64_t, SpanCache&,
                                                         SentenceLatticeCache*);
  std::unique_ptr<State> state_;
};

// At most `max_sentences` sentences with pairwise different texts, best first, over the paths
// of `edges` from node 0 to node `end`. `edges` are ordered by `from`. Empty without edges, with
// `max_sentences` 0, or when an edge has no variant. Unless `keep_trailing`, a lone unfinished
// letter after complete syllables is left out (the user is still typing it). With `lattices`,
// the lattice is continued from the kept one that shares the most leading nodes; the sentences
// are the same either way.
std::vector<Sentence> build_sentences(const SentenceSources& sources,
                                      std::span<const LatticeEdge> edges, std::uint32_t end,
                                      bool keep_trailing, std::uint64_t max_sentences,
                                      SpanCache& span_cache,
                                      SentenceLatticeCache* lattices = nullptr);

// The sentences of build_sentences with `keep_trailing` and, where the lattice built for them
// holds those without as well, the sentences it gives without `keep_trailing`: the same ones,
// read from the same pass (see TrailingSentences).
TrailingSentences build_sentences_with_trailing(const SentenceSources& sources,
                                                std::span<const LatticeEdge> edges,
                                                std::uint32_t end, std::uint64_t max_sentences,
                                                SpanCache& span_cache,
                                                SentenceLatticeCache* lattices = nullptr);

// The same over the positions of one segmentation.
std::vector<Sentence> build_sentences(const SentenceSources& sources,
                                      std::span<const SyllableVariants> positions,
                                      bool keep_trailing, std::uint64_t max_sentences,
                                      SpanCache& span_cache,
                                      SentenceLatticeCache* lattices = nullptr);

// The positions of a span, in order, wherever they are stored.
using SpanPositions = std::span<const SyllableVariants* const>;

// The cache key of a span: per position its variant texts joined by "|", each followed by "…"
// when the position is unfinished; the positions joined by a space ("zhong|zong g…").
std::string span_key(std::span<const SyllableVariants> span);
std::string span_key(SpanPositions span);

// The words offered for a span, best first: every dictionary's words whose key has exactly one
// syllable per position, ranked by e^(-cost) × (personal word total + choice count + 1) ×
// frequency, neighbours with equal texts merged, and the first 6 kept (20 when a position is
// unfinished); then, of the first 64 by that rank, the 6 that the language model's unigram
// ranks highest, where they were not kept already, highest first. Wherever the model's score
// of a word counts, it is weighed by the share of the word's dictionary frequency that its
// reading has (LmWordCache::reading_share).
std::vector<SpanEntry> lookup_span(std::span<const SyllableVariants> span,
                                   const SentenceSources& sources);
// Those words, the next 16 the language model knows (SpanLookup::after_context), and whether a
// longer word begins with the span; with them the either-or questions that no dictionary holds
// (贵不贵 for gui'bu'gui, SpanEntry::built), where the model holds the negated word (不贵).
SpanLookup lookup_span_words(SpanPositions span, const SentenceSources& sources);

// lookup_span_words through the cache. The key leaves out where the span starts, so the same
// variants at another place share the entries.
std::shared_ptr<const SpanLookup> lookup_span_cached(std::span<const SyllableVariants> span,
                                                     const SentenceSources& sources,
                                                     SpanCache& span_cache);
std::shared_ptr<const SpanLookup>
lookup_span_cached(SpanPositions span, const SentenceSources& sources, SpanCache& span_cache);

// The variant cost of a key matched through `span`: for each key syllable, the cost of the
// first variant of its position that it equals (complete position) or begins with
// (unfinished); 0 when no position has more than one variant.
double span_match_cost(std::span<const SyllableVariants> span, std::string_view key);
double span_match_cost(SpanPositions span, std::string_view key);

} // namespace kestrune::core
