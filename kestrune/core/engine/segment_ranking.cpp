// The engine's entry points into segment ranking and candidate scoring: they gather the
// engine's dictionaries, components, weights and caches for the self-contained scoring code.
#include <optional>
#include <string_view>
#include <vector>

#include "kestrune/core/engine/candidate_query.h"
#include "kestrune/core/engine/engine.h"
#include "kestrune/core/scoring/segment_ranking.h"

namespace kestrune::core {

std::optional<Sentence> Engine::rank_segment_candidates(std::span<const PinyinSyllable> syllables,
                                                        bool typo_pass, bool keep_trailing) const {
  return rank_segment_candidates(segmentation_graph(syllables), typo_pass, keep_trailing);
}

namespace {

// What `rank` gives over the engine's ranking sources. The caches are held for the whole
// ranking; nothing it calls reaches back into the engine.
template <class Rank> auto with_ranking_sources(const Engine& engine, Rank rank) {
  const std::vector<const dictionary::Dictionary*> dictionaries = engine.dictionary_list();
  auto spans = engine.span_cache.borrow();
  auto lattices = engine.lattice_cache.borrow();
  auto lm_words = engine.lm_word_cache.borrow();
  if (lattices->learning != engine.learning_changes()) {
    // What the learner teaches (choice counts, the personal table, the user dictionary) may
    // have changed, and with it every lattice.
    lattices->lattices.clear();
    lattices->learning = engine.learning_changes();
  }
  // Keys whose learned sentence the user deleted get the sentence a new user gets, built
  // apart from the caches of what the learner taught.
  const bool learned =
      !engine.learning_held_back && !engine.learner().lead_declined(whole_input_keys(engine));
  static const NoopLearner no_learning;
  SpanCache unlearned_spans;
  std::optional<std::string_view> surrounding;
  if (engine.surrounding_text) {
    surrounding = *engine.surrounding_text;
  }
  const auto rank_with = [&](RescoreState* rescore) {
    const SegmentRankingSources sources{
        .dictionaries = dictionaries,
        .fuzzy_rules = engine.fuzzy_rules,
        .full_pinyin = engine.scheme == kFullPinyin,
        .learner = learned ? engine.learner() : no_learning,
        .ngram_model = engine.ngram_model(),
        .weights = engine.weights(),
        .sentence_window = engine.sentence_window(),
        .neural_weight = engine.neural_weight(),
        .context_chars = engine.context_chars(),
        .surrounding_text = surrounding,
        .history = engine.history,
        .rescore = rescore,
        .span_cache = learned ? *spans : unlearned_spans,
        .lm_words = &*lm_words,
        // The main and the extra dictionaries stay; the user dictionary changes as the user
        // learns.
        .cached_sources = 1 + engine.extra_dictionaries.size(),
        .lattices = learned ? &lattices->lattices : nullptr,
        .leads = learned,
    };
    return rank(sources);
  };
  if (engine.rescore_worker && engine.rescore_worker->worker_started) {
    auto state = engine.rescore_state.borrow();
    return rank_with(&*state);
  }
  return rank_with(nullptr);
}

} // namespace

std::optional<Sentence> Engine::rank_segment_candidates(const SyllableGraph& readings,
                                                        bool typo_pass, bool keep_trailing) const {
  RankedSegment ranked = with_ranking_sources(*this, [&](const SegmentRankingSources& sources) {
    return core::rank_segment_candidates(sources, readings, typo_pass, keep_trailing);
  });
  rescored = rescored || ranked.rescored;
  return std::move(ranked.sentence);
}

Engine::TrailingLetterSentences Engine::rank_keeping_trailing(const SyllableGraph& readings,
                                                              bool typo_pass) const {
  TrailingRanking ranked = with_ranking_sources(*this, [&](const SegmentRankingSources& sources) {
    return core::rank_keeping_trailing(sources, readings, typo_pass);
  });
  rescored = rescored || ranked.kept.rescored;
  return TrailingLetterSentences{.kept = std::move(ranked.kept.sentence),
                                 .left_out = std::move(ranked.left_out)};
}

std::optional<Sentence> Engine::rank_sentences(std::vector<Sentence> sentences) const {
  RankedSegment ranked = with_ranking_sources(*this, [&](const SegmentRankingSources& sources) {
    return core::rank_sentences(sources, std::move(sentences));
  });
  rescored = rescored || ranked.rescored;
  return std::move(ranked.sentence);
}

ScoringContext Engine::scoring_context(const Correction* correction, std::string_view input_key,
                                       double ln_total) const {
  return ScoringContext{
      .learner = *learner_,
      .ngram_model = *ngram_model_,
      .weights = ngram_weights(weights_),
      .context = commit_context.context(),
      .correction = correction,
      .input_key = input_key,
      .ln_total = ln_total,
  };
}

} // namespace kestrune::core
