// NgramModel: the language model as the engine scores with it, NoopNgramModel (which knows no
// word, so every score falls back to the engine's unigram estimate), and BigramNgramModel, the
// installed bigram model in this shape.
//
//   engine = std::move(engine).with_ngram_model(
//       std::make_unique<BigramNgramModel>(std::move(*model)));
#pragma once

#include <optional>
#include <string_view>

#include "kestrune/lm/bigram_model.h"

namespace kestrune::core {

class NgramModel {
public:
  virtual ~NgramModel() = default;

  // ln of the probability of `word` after `previous` (none: the start of a sentence). None
  // only when the model does not know the word; an unseen pair or an unknown previous word
  // still gives a score.
  virtual std::optional<double> transition_score(std::optional<std::string_view> previous,
                                                 std::string_view word) const = 0;
};

class NoopNgramModel final : public NgramModel {
public:
  std::optional<double> transition_score(std::optional<std::string_view>,
                                         std::string_view) const override {
    return std::nullopt;
  }
};

class BigramNgramModel final : public NgramModel {
public:
  explicit BigramNgramModel(lm::BigramModel model) : model_(std::move(model)) {}

  std::optional<double> transition_score(std::optional<std::string_view> previous,
                                         std::string_view word) const override {
    return model_.transition_score(previous, word);
  }

  const lm::BigramModel& model() const { return model_; }

private:
  lm::BigramModel model_;
};

} // namespace kestrune::core
