// CharDecoder: the network of the neural rescorer, a decoder-only transformer over character
// ids with learned absolute positions, pre-norm blocks (layer norm, multi-head causal
// self-attention, layer norm, a GELU feed-forward layer), a final layer norm and an output
// head tied to the token embedding. It runs on the processor in 32-bit or half precision, its
// matrix products through Eigen on one thread.
//
// A PrefixState keeps the keys and values of a run over a left context, so that later runs
// attend to it without running it again:
//
//   auto state = record_prefix_state(decoder, context_ids);
//   auto log_probs = decoder_log_probs(decoder, rows, &*state); // rows continue the context
//
// Errors are the tensor operations' messages (a shape that does not fit, a position beyond
// the context, a missing tensor); callers wrap them as NeuralError::Kind::Model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kestrune/neural/model_config.h"
#include "kestrune/neural/safetensors.h"
#include "kestrune/neural/tensor.h"

namespace kestrune::neural {

inline constexpr double kLayerNormEpsilon = 1e-5;
// Added to the attention scores of later positions: finite, and exact in half precision.
inline constexpr float kMaskValue = -10000.0f;

struct LayerNorm {
  Weight weight; // E
  Weight bias;   // E
};

// y = x · weightᵀ + bias; weight is (output width × input width).
struct Linear {
  Weight weight;
  Weight bias;
};

struct Attention {
  Linear qkv;  // E → 3E: queries, keys, values of all heads side by side
  Linear proj; // E → E
};

struct Mlp {
  Linear fc;   // E → 4E
  Linear proj; // 4E → E
};

struct DecoderBlock {
  LayerNorm ln1;
  Attention attn;
  LayerNorm ln2;
  Mlp mlp;
};

struct CharDecoder {
  Weight tok_emb; // V × E; also the output head
  Weight pos_emb; // N × E
  std::vector<DecoderBlock> blocks;
  LayerNorm ln_f;
  ModelConfig config;
  Dtype dtype = Dtype::F32;

  // logits = x · headᵀ: the very token embedding, not a copy.
  const Weight& head() const { return tok_emb; }
};

// A rows × cols table of token ids, row-major.
struct TokenIds {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<std::uint32_t> values;
};

struct PrefixState {
  std::vector<Tensor> keys;   // one per block, each 1 × H × len × hd
  std::vector<Tensor> values; // likewise
  std::size_t len = 0;        // 0: the empty state, no tensors
};

struct DecoderOutput {
  Tensor logits;                    // B × T × V, in the model precision
  std::optional<PrefixState> state; // when recorded
};

// Reads every weight in the order tok_emb, pos_emb, each block (ln1, attn.qkv, attn.proj, ln2,
// mlp.fc, mlp.proj; weight before bias), ln_f, each checked against its shape; the first
// failure ends the load. Tensors the decoder does not ask for are ignored.
std::expected<CharDecoder, std::string> load_decoder_weights(const WeightSource& weights,
                                                             const ModelConfig& config);

// t rows × (p + t) columns: 0 where column ≤ p + row, kMaskValue after.
std::vector<float> build_causal_mask(std::size_t t, std::size_t p);

// Row b, position t of the logits: the distribution of the id after the row's first t + 1 ids,
// following the prefix. Positions are absolute, from the prefix's length on; P + T beyond the
// context is an error. `record` (used without a prefix) returns this call's keys and values.
std::expected<DecoderOutput, std::string> decoder_forward(const CharDecoder& decoder,
                                                          const TokenIds& ids,
                                                          const PrefixState* prefix, bool record);

// The state of the ids at positions 0 to n - 1; n = 0 gives the empty state without a run.
std::expected<PrefixState, std::string> record_prefix_state(const CharDecoder& decoder,
                                                            std::span<const std::uint32_t> ids);

// B × T × V 32-bit log-probabilities: the logits converted to 32 bits, then log-softmax.
std::expected<Tensor, std::string>
decoder_log_probs(const CharDecoder& decoder, const TokenIds& ids, const PrefixState* prefix);

// decoder_log_probs gathered at `targets` (the same rows × cols), for the first lengths[b]
// positions of row b only; the other entries are 0. The same numbers at a fraction of the
// cost: the output head runs only where a target is read.
std::expected<std::vector<float>, std::string>
decoder_target_log_probs(const CharDecoder& decoder, const TokenIds& ids, const PrefixState* prefix,
                         const TokenIds& targets, std::span<const std::size_t> lengths);

} // namespace kestrune::neural
