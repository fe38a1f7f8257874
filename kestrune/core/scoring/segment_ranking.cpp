/*
 * Turns typed letters, given as a syllable graph or a plain syllable list, into one best sentence.
 * Each graph edge first becomes a lattice edge carrying its spelling variants and their costs, the
 * sentence builder then searches that lattice, and rank_sentences makes the final choice. Neural
 * scoring spans several calls: one that meets texts without a cached score queues them and answers
 * with the builder's own best, and a later one that finds them all cached merges the scores. The
 * caller's RescoreState, span cache and lattice cache carry state between calls; the functions
 * here keep none.
 */
#include "kestrune/core/scoring/segment_ranking.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "kestrune/core/correction/keyboard_typos.h"
#include "kestrune/core/parser/fuzzy_pinyin.h"
#include "kestrune/core/sentence/sentence_builder.h"

namespace kestrune::core {

namespace {

// Keyboard typos are worth trying only on a few letters' worth of syllables.
constexpr std::size_t kTypoPassMinLetters = 4;

// A value outside the four named kinds falls out of the switch and costs as much as an insertion.
double typo_base_cost(const EngineWeights& weights, KeyboardTypoKind kind) {
  switch (kind) {
  case KeyboardTypoKind::Transposition:
    return weights.typo_cost_transpose;
  case KeyboardTypoKind::AdjacentKey:
    return weights.typo_cost_adjacent_key;
  case KeyboardTypoKind::Deletion:
    return weights.typo_cost_deletion;
  case KeyboardTypoKind::Insertion:
    return weights.typo_cost_insertion;
  }
  return weights.typo_cost_insertion;
}

// Letters are summed over the whole reading, so syllables of 2 and 1 letters (3) do not qualify
// while 2 and 2 (4) do.
bool typo_pass_applies(const SegmentRankingSources& sources,
                       std::span<const PinyinSyllable> syllables, bool typo_pass) {
  if (!typo_pass || syllables.empty() || !sources.full_pinyin) {
    return false;
  }
  std::size_t letters = 0;
  for (const PinyinSyllable& syllable : syllables) {
    letters += syllable.text.size();
  }
  // The empty list was turned away above, which `end() - 1` relies on. With a single syllable the
  // range is empty and the test holds.
  const bool inner_complete =
      std::all_of(syllables.begin(), syllables.end() - 1,
                  [](const PinyinSyllable& syllable) { return syllable.complete; });
  return letters >= kTypoPassMinLetters && inner_complete;
}

// A sort key for the merged scores: a NaN (a scorer gone wrong) sorts last and never reaches
// the comparator as NaN.
double ordering_score(double score) {
  // NaN compares false with everything, which would break the strict weak ordering
  // std::stable_sort requires; minus infinity keeps the order defined.
  return std::isnan(score) ? -std::numeric_limits<double>::infinity() : score;
}

// Adds the keyboard typos of the complete syllable `syllable` to its variants.
void add_typo_variants(const SegmentRankingSources& sources, std::string_view syllable,
                       std::vector<SyllableVariant>& variants) {
  for (const KeyboardTypo& typo : lookup_syllable_typos(syllable)) {
    // The relief grows with the logarithm of the recorded count: 0 records give ln 1 = 0, 1 gives
    // about 0.69, 3 give about 1.39, up to the cap.
    const double relief =
        std::log(static_cast<double>(sources.learner.typo_count(syllable, typo.text())) + 1.0);
    const double cost = typo_base_cost(sources.weights, typo.kind) -
                        std::min(relief, sources.weights.typo_relief_cap);
    // A typo may spell the same text as a variant already listed, such as a fuzzy one; the text
    // then stays listed once, at the cheaper cost. The search is repeated for each typo because
    // push_back may invalidate iterators.
    const auto same = std::find_if(variants.begin(), variants.end(),
                                   [&](const SyllableVariant& v) { return v.text == typo.text(); });
    if (same != variants.end()) {
      same->cost = std::min(same->cost, cost);
    } else {
      variants.push_back({std::string(typo.text()), cost});
    }
  }
}

} // namespace

// Walks back byte by byte and counts a character only on reaching a byte that is not a UTF-8
// continuation (10xxxxxx). For a 1-byte letter followed by a 3-byte character and `count` 1,
// `start` goes 4, 3, 2, 1 and stops at the lead byte. A `count` of 0 gives an empty view; the
// result borrows from `text`.
std::string_view last_characters(std::string_view text, std::uint64_t count) {
  std::size_t start = text.size();
  for (std::uint64_t taken = 0; taken < count && start > 0;) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) {
      ++taken;
    }
  }
  return text.substr(start);
}

// Drops the edges' end points and keeps only their variants, so a position in the result is known
// by edge order alone.
std::vector<SyllableVariants> segment_variants(const SegmentRankingSources& sources,
                                               std::span<const PinyinSyllable> syllables,
                                               bool typo_pass) {
  std::vector<SyllableVariants> positions;
  positions.reserve(syllables.size());
  for (LatticeEdge& edge : reading_edges(sources, segmentation_graph(syllables), typo_pass)) {
    positions.push_back(std::move(edge.variants));
  }
  return positions;
}

// `pieces`, `variants` and `readings.edges` run in parallel: index k must mean the same edge in
// all three. Whether typos apply is decided once, on the first reading as a whole, and then edge
// by edge.
std::vector<LatticeEdge> reading_edges(const SegmentRankingSources& sources,
                                       const SyllableGraph& readings, bool typo_pass) {
  Segmentation pieces;
  pieces.reserve(readings.edges.size());
  for (const SyllableEdge& edge : readings.edges) {
    pieces.push_back(edge.syllable);
  }
  std::vector<SyllableVariants> variants = fuzzy_alternatives(sources.fuzzy_rules, pieces);
  const bool typos = typo_pass_applies(sources, readings.first, typo_pass);
  std::vector<LatticeEdge> edges;
  edges.reserve(readings.edges.size());
  for (std::size_t k = 0; k < readings.edges.size(); ++k) {
    const SyllableEdge& edge = readings.edges[k];
    // Typos must be added before variants[k] is moved into the lattice edge below.
    if (typos && edge.first_reading && edge.syllable.complete) {
      add_typo_variants(sources, edge.syllable.text, variants[k].variants);
    }
    edges.push_back(
        LatticeEdge{.from = edge.from, .to = edge.to, .variants = std::move(variants[k])});
  }
  return edges;
}

RankedSegment rank_segment_candidates(const SegmentRankingSources& sources,
                                      std::span<const PinyinSyllable> syllables, bool typo_pass,
                                      bool keep_trailing) {
  return rank_segment_candidates(sources, segmentation_graph(syllables), typo_pass, keep_trailing);
}

namespace {

SentenceSources sentence_sources(const SegmentRankingSources& sources) {
  return SentenceSources{
      .dictionaries = sources.dictionaries,
      .ngram_model = sources.ngram_model,
      .learner = sources.learner,
      .weights = ngram_weights(sources.weights),
      .personal = sources.learner.personal_ngram(),
      .lm_words = sources.lm_words,
      .cached_sources = sources.cached_sources,
      .leads = sources.leads,
  };
}

// Without a worker rank_sentences returns the front sentence unchanged, so building more than one
// would be wasted work.
std::uint64_t max_sentences(const SegmentRankingSources& sources) {
  return sources.rescore ? kRescoredSentences : 1;
}

} // namespace

RankedSegment rank_segment_candidates(const SegmentRankingSources& sources,
                                      const SyllableGraph& readings, bool typo_pass,
                                      bool keep_trailing) {
  const std::vector<LatticeEdge> edges = reading_edges(sources, readings, typo_pass);
  return rank_sentences(sources, build_sentences(sentence_sources(sources), edges, readings.end,
                                                 keep_trailing, max_sentences(sources),
                                                 sources.span_cache, sources.lattices));
}

// Only `kept` is ranked here. `left_out` is passed on as built, so an empty optional stays empty.
TrailingRanking rank_keeping_trailing(const SegmentRankingSources& sources,
                                      const SyllableGraph& readings, bool typo_pass) {
  const std::vector<LatticeEdge> edges = reading_edges(sources, readings, typo_pass);
  TrailingSentences built =
      build_sentences_with_trailing(sentence_sources(sources), edges, readings.end,
                                    max_sentences(sources), sources.span_cache, sources.lattices);
  return TrailingRanking{.kept = rank_sentences(sources, std::move(built.kept)),
                         .left_out = std::move(built.left_out)};
}

// Expects `sentences` best first, since the front one sets the window and is the answer whenever
// no scores are merged. An empty list gives a result without a sentence.
RankedSegment rank_sentences(const SegmentRankingSources& sources,
                             std::vector<Sentence> sentences) {
  if (sentences.size() > 1) {
    // With a best score of -20 and a window of 5 the floor is -25: a sentence at -25 stays, one at
    // -26 goes. The floor is computed before erasing because erase_if moves elements.
    const double floor = sentences.front().score - sources.sentence_window;
    std::erase_if(sentences, [&](const Sentence& s) { return s.score < floor; });
  }
  RankedSegment ranked;
  // A lone sentence has no rival to be reordered against, so nothing is queued for it and the
  // rescoring context is left untouched.
  if (sentences.size() < 2 || sources.rescore == nullptr) {
    if (!sentences.empty()) {
      ranked.sentence = std::move(sentences.front());
    }
    return ranked;
  }

  RescoreState& rescore = *sources.rescore;
  std::string_view context;
  // Surrounding text that is present but empty still takes precedence over the history; with
  // `context_chars` 0 the context is empty.
  if (sources.context_chars > 0) {
    context = sources.surrounding_text
                  ? last_characters(*sources.surrounding_text, sources.context_chars)
                  : sources.history.tail(sources.context_chars);
  }
  rescore.set_rescore_context(context);
  bool queued = false;
  // One missing text holds back the merge for all of them, as adjusted and unadjusted scores could
  // not be compared fairly. The loop still runs to the end, so every missing text is queued in one
  // call.
  for (const Sentence& sentence : sentences) {
    if (!rescore.scores.contains(sentence.text)) {
      rescore.queue_rescore_text(sentence.text);
      queued = true;
    }
  }
  if (!queued) {
    for (Sentence& sentence : sentences) {
      // `find` needs no end check: `queued` is false only if every text was found above.
      const double neural = rescore.scores.find(sentence.text)->second;
      // With a score of -20, a language-model part of -12, a neural score of -8 and a weight of
      // 0.5, the score rises by 2 to -18.
      sentence.score += (neural - sentence.lm) * sources.neural_weight;
    }
    // Stable, so sentences with equal merged scores keep the builder's order.
    std::stable_sort(sentences.begin(), sentences.end(), [](const Sentence& a, const Sentence& b) {
      return ordering_score(a.score) > ordering_score(b.score);
    });
    // Set whenever scores were merged, even if the same sentence stays in front.
    ranked.rescored = true;
  }
  ranked.sentence = std::move(sentences.front());
  return ranked;
}

} // namespace kestrune::core
