#include "kestrune/core/engine/components/ngram_model.h"

namespace kestrune::core {

LmWord NgramModel::word_id(std::string_view word) const {
  const std::string text(word);
  if (const auto found = numbered_.find(text); found != numbered_.end()) {
    return found->second;
  }
  const auto id = static_cast<LmWord>(texts_.size());
  texts_.push_back(text);
  numbered_.emplace(text, id);
  return id;
}

std::optional<double> NgramModel::transition_score_id(LmWord previous, LmWord word) const {
  if (word >= texts_.size()) {
    return std::nullopt;
  }
  if (previous == kSentenceStartLmWord) {
    return transition_score(std::nullopt, texts_[word]);
  }
  if (previous >= texts_.size()) {
    // A previous word that was never numbered: any text the model does not know serves, and
    // the empty text is no word.
    return transition_score(std::string_view(), texts_[word]);
  }
  return transition_score(texts_[previous], texts_[word]);
}

std::optional<double> lift_over_chance(const NgramModel& model, LmWord previous, LmWord word) {
  const std::optional<double> paired = model.transition_score_id(previous, word);
  const std::optional<double> alone = model.transition_score_id(kUnknownLmWord, word);
  if (!paired || !alone) {
    return std::nullopt;
  }
  return *paired - *alone;
}

} // namespace kestrune::core
