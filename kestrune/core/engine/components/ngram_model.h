// NgramModel: the language model as the engine scores with it, NoopNgramModel (which knows no
// word, so every score falls back to the engine's unigram estimate), and BigramNgramModel, the
// installed bigram model in this shape.
//
//   engine = std::move(engine).with_ngram_model(
//       std::make_unique<BigramNgramModel>(std::move(*model)));
//
// Besides the texts of words the model answers for words resolved once to ids (word_id), so
// that scoring a word after many contexts, key after key, neither hashes nor compares its
// text: transition_score_id(word_id(a), word_id(b)) equals transition_score(a, b).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestrune/lm/bigram_model.h"

namespace kestrune::core {

// A word as the language model knows it.
using LmWord = std::uint32_t;
// A word the model does not know: as the word scored, no score; as the previous word, the
// plain unigram score.
inline constexpr LmWord kUnknownLmWord = 0xFFFFFFFF;
// As the previous word: none, the start of a sentence.
inline constexpr LmWord kSentenceStartLmWord = 0xFFFFFFFE;

class NgramModel {
public:
  NgramModel() = default;
  NgramModel(const NgramModel&) = delete;
  NgramModel& operator=(const NgramModel&) = delete;
  virtual ~NgramModel() = default;

  // ln of the probability of `word` after `previous` (none: the start of a sentence). None
  // only when the model does not know the word; an unseen pair or an unknown previous word
  // still gives a score.
  virtual std::optional<double> transition_score(std::optional<std::string_view> previous,
                                                 std::string_view word) const = 0;

  // The id under which `word` is scored by transition_score_id; kUnknownLmWord for a word that
  // is certainly unknown. This default numbers the texts it is given and scores them through
  // transition_score, so that any model answers by id; a model with ids of its own replaces
  // both. Main thread only, like every use of the model.
  virtual LmWord word_id(std::string_view word) const;
  // transition_score of two resolved words; `previous` may be kSentenceStartLmWord.
  virtual std::optional<double> transition_score_id(LmWord previous, LmWord word) const;

private:
  // The texts the default word_id has numbered.
  mutable std::unordered_map<std::string, LmWord> numbered_;
  mutable std::vector<std::string> texts_;
};

class NoopNgramModel final : public NgramModel {
public:
  std::optional<double> transition_score(std::optional<std::string_view>,
                                         std::string_view) const override {
    return std::nullopt;
  }
  LmWord word_id(std::string_view) const override { return kUnknownLmWord; }
  std::optional<double> transition_score_id(LmWord, LmWord) const override { return std::nullopt; }
};

class BigramNgramModel final : public NgramModel {
public:
  explicit BigramNgramModel(lm::BigramModel model) : model_(std::move(model)) {}

  std::optional<double> transition_score(std::optional<std::string_view> previous,
                                         std::string_view word) const override {
    return model_.transition_score(previous, word);
  }
  // The model's own word id. (Ids stay far below the two reserved values: a model of that many
  // words would need a file of 48 GiB for its word table alone.)
  LmWord word_id(std::string_view word) const override {
    return model_.find_word(word).value_or(kUnknownLmWord);
  }
  std::optional<double> transition_score_id(LmWord previous, LmWord word) const override {
    if (word == kUnknownLmWord) {
      return std::nullopt;
    }
    std::optional<std::uint32_t> context;
    if (previous == kSentenceStartLmWord) {
      context = model_.start_id();
    } else if (previous != kUnknownLmWord) {
      context = previous;
    }
    return model_.transition_score_ids(context, word);
  }

  const lm::BigramModel& model() const { return model_; }

private:
  lm::BigramModel model_;
};

// How far the model lifts `word` after `previous` above the word alone (after a word it does
// not know); none where it does not know `word`. At 0 or more the pair is no less likely than
// chance.
std::optional<double> lift_over_chance(const NgramModel& model, LmWord previous, LmWord word);

} // namespace kestrune::core
