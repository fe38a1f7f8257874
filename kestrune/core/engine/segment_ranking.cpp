// The engine's entry points into segment ranking and candidate scoring: they gather the
// engine's dictionaries, components, weights and caches for the self-contained scoring code.
#include <optional>
#include <string_view>
#include <vector>

#include "kestrune/core/engine/engine.h"
#include "kestrune/core/scoring/segment_ranking.h"

namespace kestrune::core {

std::optional<Sentence> Engine::rank_segment_candidates(std::span<const PinyinSyllable> syllables,
                                                        bool typo_pass, bool keep_trailing) const {
  return rank_segment_candidates(segmentation_graph(syllables), typo_pass, keep_trailing);
}

std::optional<Sentence> Engine::rank_segment_candidates(const SyllableGraph& readings,
                                                        bool typo_pass, bool keep_trailing) const {
  const std::vector<const dictionary::Dictionary*> dictionaries = dictionary_list();
  const bool worker_running = rescore_worker && rescore_worker->worker_started;
  // The caches are held for the whole ranking; nothing it calls reaches back into the engine.
  auto spans = span_cache.borrow();
  auto lattices = lattice_cache.borrow();
  auto lm_words = lm_word_cache.borrow();
  if (lattices->learning != learning_changes_) {
    // What the learner teaches (choice counts, the personal table, the user dictionary) may
    // have changed, and with it every lattice.
    lattices->lattices.clear();
    lattices->learning = learning_changes_;
  }
  std::optional<std::string_view> surrounding;
  if (surrounding_text) {
    surrounding = *surrounding_text;
  }
  const auto rank = [&](RescoreState* rescore) {
    const SegmentRankingSources sources{
        .dictionaries = dictionaries,
        .fuzzy_rules = fuzzy_rules,
        .full_pinyin = scheme == kFullPinyin,
        .learner = *learner_,
        .ngram_model = *ngram_model_,
        .weights = weights_,
        .sentence_window = sentence_window(),
        .neural_weight = neural_weight(),
        .context_chars = context_chars(),
        .surrounding_text = surrounding,
        .history = history,
        .rescore = rescore,
        .span_cache = *spans,
        .lm_words = &*lm_words,
        // The main and the extra dictionaries stay; the user dictionary changes as the user
        // learns.
        .cached_sources = 1 + extra_dictionaries.size(),
        .lattices = &lattices->lattices,
    };
    return core::rank_segment_candidates(sources, readings, typo_pass, keep_trailing);
  };
  RankedSegment ranked;
  if (worker_running) {
    auto state = rescore_state.borrow();
    ranked = rank(&*state);
  } else {
    ranked = rank(nullptr);
  }
  if (ranked.rescored) {
    rescored = true;
  }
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
