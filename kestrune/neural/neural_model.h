// The neural sentence model as the server loads it: finding a model in a folder, loading it,
// and the scorer that the engine's re-ranking worker calls. This build has no network
// implementation yet: a model is found where it lies, and loading it reports that it cannot
// be used.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/core/engine/components/sentence_scorer.h"

namespace kestrune::neural {

struct NeuralError {
  std::string message;
  friend bool operator==(const NeuralError&, const NeuralError&) = default;
};

std::string to_string(const NeuralError& error);

// A loaded model. Moved whole from the loader thread to the re-ranking worker.
class NeuralScorer : public core::SentenceScorer {
public:
  // One score per text, or why scoring failed.
  virtual std::expected<std::vector<double>, NeuralError>
  score_texts(std::string_view context, std::span<const std::string> texts) = 0;

  std::vector<double> score(std::string_view context,
                            std::span<const std::string> texts) override {
    auto scores = score_texts(context, texts);
    return scores ? std::move(*scores) : std::vector<double>{};
  }
};

// The first regular file in `folder` (in path order) whose extension is exactly "zkm", else
// the folder itself when it holds a regular file model.safetensors, else none.
std::optional<std::filesystem::path> find_model_in_dir(const std::filesystem::path& folder);

// Loads a model file, or a folder resolved again with find_model_in_dir. Takes seconds; only
// the loader thread calls it.
std::expected<std::unique_ptr<NeuralScorer>, NeuralError>
load_neural_model(const std::filesystem::path& location);

} // namespace kestrune::neural
