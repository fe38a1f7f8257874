// NeuralError: the error of every operation of the neural rescorer, with its display texts.
//
//   return std::unexpected(NeuralError::json(path, message));
//   base::log_warn(target, "...", {{"error", to_string(error)}});
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "kestrune/format/container.h"

namespace kestrune::neural {

// The fixed texts of NeuralError::Kind::Corrupt.
inline constexpr std::string_view kVocabSizeDiffers = "vocab size differs from config";
inline constexpr std::string_view kVocabTokenNotSingle = "vocab token is not a single character";
// Sizes the network cannot run with: checked at load so that no forward pass divides by zero
// or indexes outside a tensor.
inline constexpr std::string_view kBadHeadCount = "n_head must be at least 1 and divide n_embd";
inline constexpr std::string_view kZeroWidth = "n_embd must be at least 1";
inline constexpr std::string_view kZeroContext = "context must be at least 1";
inline constexpr std::string_view kVocabTooSmall =
    "vocab_size must be at least 3 (the reserved ids)";
inline constexpr std::string_view kSizesOverflow = "model sizes overflow";
// The Model texts of an allocation that failed: a model too large for this machine's memory.
inline constexpr std::string_view kNoMemoryToLoad = "not enough memory to load the model";
inline constexpr std::string_view kNoMemoryToScore = "not enough memory to score";

struct NeuralError {
  enum class Kind { Io, Json, NoModel, Format, Model, Corrupt };

  Kind kind = Kind::Model;
  std::filesystem::path path;       // Io, Json, NoModel
  std::string detail;               // Io: the system's text; Json, Model: the reader's; Corrupt
  format::ContainerError container; // Format

  static NeuralError io(std::filesystem::path path, std::string system_text);
  static NeuralError json(std::filesystem::path path, std::string message);
  static NeuralError no_model(std::filesystem::path folder);
  static NeuralError format(format::ContainerError error);
  static NeuralError model(std::string message);
  static NeuralError corrupt(std::string_view fixed_text);

  friend bool operator==(const NeuralError&, const NeuralError&) = default;
};

// "io error reading {}: {}", "bad json in {}: {}", "no model in {}: neither a .zkm file nor
// model.safetensors", "bad .zkm container: {}", "model error: {}", "corrupt model: {}".
std::string to_string(const NeuralError& error);

} // namespace kestrune::neural
