// ModelConfig: the five sizes of the character decoder, and their file form (config.json, or
// the CONF section of a .zkm container): one JSON object with the keys "vocab_size", "n_layer",
// "n_embd", "n_head" and "context", each a non-negative integer (other keys ignored), or the
// same five values as a JSON array in that order.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::neural {

struct ModelConfig {
  std::uint64_t vocab_size = 0; // V: token ids, rows of the token embedding
  std::uint64_t n_layer = 0;    // L: blocks
  std::uint64_t n_embd = 0;     // E: the model width
  std::uint64_t n_head = 0;     // H: attention heads; head size E / H
  std::uint64_t context = 0;    // N: positions, rows of the position embedding

  friend bool operator==(const ModelConfig&, const ModelConfig&) = default;
};

// Strict: a missing or duplicated key, a value that is not a non-negative integer fitting 64
// bits, or anything but blanks after the value fails with the reader's message.
std::expected<ModelConfig, std::string> parse_model_config(std::string_view bytes);

// The fixed Corrupt text of a configuration the network cannot run with (no head, heads that
// do not divide the width, no width, no position, fewer ids than the reserved ones, weight
// sizes that overflow 64 bits), or none when it can run.
std::optional<std::string_view> model_config_fault(const ModelConfig& config);

} // namespace kestrune::neural
