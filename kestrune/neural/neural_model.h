// Finding and loading an installed neural model. A model is either a folder holding
// "config.json", "vocab.json" and "model.safetensors", or one ".zkm" container (kind Model)
// with the sections "CONF", "VOCB" and "SAFT". Loading reads the files once and keeps no file
// or mapping open afterwards: the decoder owns copies of its weights.
//
//   if (auto path = find_model_in_dir(folder)) {
//     auto scorer = load_neural_model(*path); // seconds: only the loader thread calls it
//   }
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "kestrune/format/container.h"
#include "kestrune/neural/model_config.h"
#include "kestrune/neural/neural_error.h"
#include "kestrune/neural/neural_scorer.h"
#include "kestrune/neural/safetensors.h"
#include "kestrune/neural/vocab.h"

namespace kestrune::neural {

inline constexpr std::string_view kDtypeVariable = "KESTRUNE_NEURAL_DTYPE";

// Half precision when KESTRUNE_NEURAL_DTYPE is exactly "f16", else 32-bit.
Dtype model_dtype_from_env();

// True for a regular file (links followed) whose extension is exactly "zkm".
bool is_zkm_file(const std::filesystem::path& path);

// The first .zkm file of `folder` in path order, else the folder itself when it holds a
// regular file model.safetensors, else none (also when the folder cannot be listed).
std::optional<std::filesystem::path> find_model_in_dir(const std::filesystem::path& folder);

// A folder is first resolved with find_model_in_dir (NoModel when it holds none); any other
// path is read as a container. Logs INFO "神经语言模型已加载" on success. Every failure is a
// NeuralError, memory that runs out included (Model "not enough memory to load the model").
std::expected<std::unique_ptr<NeuralScorer>, NeuralError>
load_neural_model(const std::filesystem::path& location);

// Corrupt when the vocabulary's size differs from the configuration's or the configuration
// cannot run; Model when a weight is missing or has another shape.
std::expected<std::unique_ptr<NeuralScorer>, NeuralError>
build_neural_scorer(const ModelConfig& config, Vocab vocab, const WeightSource& weights,
                    std::optional<format::Metadata> metadata);

} // namespace kestrune::neural
