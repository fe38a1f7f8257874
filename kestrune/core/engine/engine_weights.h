// EngineWeights: the engine's fixed tuning constants of the personal n-gram blend, the
// keyboard-typo costs and the spelling-correction penalty.
#pragma once

namespace kestrune::core {

struct EngineWeights {
  double ngram_lambda = 0.8;
  double ngram_prior = 8.0;
  double ngram_max_weight = 0.5;
  double ngram_discount = 0.75;
  double typo_cost_transpose = 5.0;
  double typo_cost_adjacent_key = 5.0;
  double typo_cost_deletion = 5.5;
  double typo_cost_insertion = 5.5;
  // Cap of ln(times the typo was recorded + 1), taken off typo costs.
  double typo_relief_cap = 3.0;
  double correction_penalty = 5.0;

  friend bool operator==(const EngineWeights&, const EngineWeights&) = default;
};

} // namespace kestrune::core
