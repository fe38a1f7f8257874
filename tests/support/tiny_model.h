// Tiny character models made in the test, never committed: the decoder's tensors filled with
// zeros or seeded random values, written in the safetensors format, with the config.json and
// vocab.json texts beside them, as a folder, a .zkm container or an in-memory scorer.
//
//   const neural::ModelConfig config{.vocab_size = 8, .n_layer = 1, .n_embd = 8, .n_head = 2,
//                                    .context = 16};
//   auto tensors = tiny_model::decoder_tensors(config, tiny_model::Fill::Random, 7);
//   auto scorer = tiny_model::make_scorer(config, tiny_model::tokens_for(U"我想吃饭"), tensors);
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/base/mapped_file.h"
#include "kestrune/base/text.h"
#include "kestrune/neural/internal/half.h"
#include "kestrune/neural/neural_model.h"
#include "kestrune/neural/safetensors.h"

namespace kestrune::testing::tiny_model {

struct NamedTensor {
  std::string name;
  std::vector<std::uint64_t> shape;
  std::vector<double> values; // as stored: each value is exact in the tensor's dtype
  std::string dtype = "F32";  // F32, F16, BF16, F64 (or U8, which the decoder cannot read)
};

// Appends `value` in the dtype's little-endian form.
inline void append_value(std::string& out, const std::string& dtype, double value) {
  const auto append = [&out](const auto& stored) {
    char bytes[sizeof stored];
    std::memcpy(bytes, &stored, sizeof stored);
    out.append(bytes, sizeof stored);
  };
  if (dtype == "F16") {
    append(neural::internal::float_to_half(static_cast<float>(value)));
  } else if (dtype == "BF16") {
    append(
        static_cast<std::uint16_t>(std::bit_cast<std::uint32_t>(static_cast<float>(value)) >> 16));
  } else if (dtype == "F64") {
    append(value);
  } else if (dtype == "U8") {
    append(static_cast<std::uint8_t>(value));
  } else {
    append(static_cast<float>(value));
  }
}

// The value as the dtype stores it, so that references compute with what the file holds.
inline double stored_value(const std::string& dtype, double value) {
  if (dtype == "F16") {
    return neural::internal::round_to_half(static_cast<float>(value));
  }
  if (dtype == "BF16") {
    return neural::internal::bfloat16_to_float(
        static_cast<std::uint16_t>(std::bit_cast<std::uint32_t>(static_cast<float>(value)) >> 16));
  }
  return dtype == "F64" ? value : static_cast<double>(static_cast<float>(value));
}

inline std::string shape_json(const std::vector<std::uint64_t>& shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    text += (i == 0 ? "" : ",") + std::to_string(shape[i]);
  }
  return text + "]";
}

// A safetensors file: header length, JSON header, data in the tensors' order.
inline std::string safetensors_bytes(const std::vector<NamedTensor>& tensors) {
  std::string data;
  std::string header = "{\"__metadata__\":{\"format\":\"pt\"}";
  for (const NamedTensor& tensor : tensors) {
    const std::size_t begin = data.size();
    for (double value : tensor.values) {
      append_value(data, tensor.dtype, value);
    }
    header += ",\"" + tensor.name + "\":{\"dtype\":\"" + tensor.dtype +
              "\",\"shape\":" + shape_json(tensor.shape) + ",\"data_offsets\":[" +
              std::to_string(begin) + "," + std::to_string(data.size()) + "]}";
  }
  header += "}";
  std::string bytes;
  append_value(bytes, "F64", 0.0); // eight bytes for the length, filled in below
  const std::uint64_t length = header.size();
  std::memcpy(bytes.data(), &length, sizeof length);
  return bytes + header + data;
}

enum class Fill { Zeros, Random };

// Every tensor the decoder reads, in its order, filled with zeros or with seeded values in
// ±`spread` (layer-norm weights around 1, so that activations stay in a useful range).
inline std::vector<NamedTensor> decoder_tensors(const neural::ModelConfig& config, Fill fill,
                                                std::uint64_t seed = 1, double spread = 0.5,
                                                const std::string& dtype = "F32") {
  std::mt19937_64 random(seed);
  const std::uint64_t e = config.n_embd;
  std::vector<NamedTensor> tensors;
  const auto add = [&](std::string name, std::vector<std::uint64_t> shape, double centre) {
    std::uint64_t count = 1;
    for (std::uint64_t d : shape) {
      count *= d;
    }
    NamedTensor tensor{std::move(name), std::move(shape), {}, dtype};
    tensor.values.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
      const double unit = static_cast<double>(random() >> 11) / 9007199254740992.0; // [0, 1)
      const double value = fill == Fill::Zeros ? 0.0 : centre + spread * (2.0 * unit - 1.0);
      tensor.values.push_back(stored_value(dtype, value));
    }
    tensors.push_back(std::move(tensor));
  };
  const auto norm = [&](const std::string& name) {
    add(name + ".weight", {e}, 1.0);
    add(name + ".bias", {e}, 0.0);
  };
  const auto linear = [&](const std::string& name, std::uint64_t in, std::uint64_t out) {
    add(name + ".weight", {out, in}, 0.0);
    add(name + ".bias", {out}, 0.0);
  };
  add("tok_emb.weight", {config.vocab_size, e}, 0.0);
  add("pos_emb.weight", {config.context, e}, 0.0);
  for (std::uint64_t i = 0; i < config.n_layer; ++i) {
    const std::string block = "blocks." + std::to_string(i) + ".";
    norm(block + "ln1");
    linear(block + "attn.qkv", e, 3 * e);
    linear(block + "attn.proj", e, e);
    norm(block + "ln2");
    linear(block + "mlp.fc", e, 4 * e);
    linear(block + "mlp.proj", 4 * e, e);
  }
  norm("ln_f");
  return tensors;
}

inline NamedTensor* find_tensor(std::vector<NamedTensor>& tensors, const std::string& name) {
  for (NamedTensor& tensor : tensors) {
    if (tensor.name == name) {
      return &tensor;
    }
  }
  return nullptr;
}

inline std::string config_json(const neural::ModelConfig& config) {
  return "{\"vocab_size\": " + std::to_string(config.vocab_size) +
         ", \"n_layer\": " + std::to_string(config.n_layer) +
         ", \"n_embd\": " + std::to_string(config.n_embd) +
         ", \"n_head\": " + std::to_string(config.n_head) +
         ", \"context\": " + std::to_string(config.context) + "}";
}

// {"tokens": [...]} with the strings JSON-escaped as far as tests need (quote, backslash).
inline std::string vocab_json(const std::vector<std::string>& tokens) {
  std::string text = "{\"tokens\": [";
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    text += i == 0 ? "\"" : ", \"";
    for (char c : tokens[i]) {
      if (c == '"' || c == '\\') {
        text += '\\';
      }
      text += c;
    }
    text += "\"";
  }
  return text + "]}";
}

// The three reserved strings, then one token per character.
inline std::vector<std::string> tokens_for(std::u32string_view characters) {
  std::vector<std::string> tokens = {"<pad>", "<unk>", "<s>"};
  for (char32_t c : characters) {
    tokens.push_back(base::to_utf8(c));
  }
  return tokens;
}

// The model as a folder of config.json, vocab.json and model.safetensors.
inline void write_folder(const std::filesystem::path& folder, const std::string& config,
                         const std::string& vocab, const std::string& safetensors) {
  std::filesystem::create_directories(folder);
  const auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  write("config.json", config);
  write("vocab.json", vocab);
  write("model.safetensors", safetensors);
}

inline std::expected<std::unique_ptr<neural::NeuralScorer>, neural::NeuralError>
try_make_scorer(const neural::ModelConfig& config, const std::vector<std::string>& tokens,
                const std::vector<NamedTensor>& tensors, neural::Dtype dtype = neural::Dtype::F32) {
  auto vocab = neural::parse_vocab_json(vocab_json(tokens), "vocab.json");
  if (!vocab) {
    return std::unexpected(vocab.error());
  }
  auto mapping = base::MappedFile::copy_of(safetensors_bytes(tensors));
  const auto bytes = mapping->bytes();
  auto weights = neural::open_safetensors(std::move(mapping), bytes, dtype);
  if (!weights) {
    return std::unexpected(neural::NeuralError::model(weights.error()));
  }
  return neural::build_neural_scorer(config, std::move(*vocab), *weights, std::nullopt);
}

// An in-memory scorer; stops the test binary when the model does not build.
inline std::unique_ptr<neural::NeuralScorer> make_scorer(const neural::ModelConfig& config,
                                                         const std::vector<std::string>& tokens,
                                                         const std::vector<NamedTensor>& tensors,
                                                         neural::Dtype dtype = neural::Dtype::F32) {
  auto scorer = try_make_scorer(config, tokens, tensors, dtype);
  if (!scorer) {
    std::fprintf(stderr, "tiny model: %s\n", neural::to_string(scorer.error()).c_str());
    std::abort();
  }
  return std::move(*scorer);
}

} // namespace kestrune::testing::tiny_model
