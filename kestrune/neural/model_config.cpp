/*
 * Reads the five model sizes from JSON, given either as an object with named keys or as an array
 * in fixed order, and separately judges whether such sizes can be used. parse_model_config checks
 * only form and number type; zero or mismatched sizes pass it and are caught by
 * model_config_fault, which has to be called on the result before the sizes are divided or
 * multiplied.
 */
#include "kestrune/neural/model_config.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "kestrune/neural/neural_error.h"

namespace kestrune::neural {

namespace {

using Json = nlohmann::json;

// The order is binding: it gives the meaning of array elements and of the indices used to fill
// ModelConfig.
constexpr std::array<std::string_view, 5> kKeys = {"vocab_size", "n_layer", "n_embd", "n_head",
                                                   "context"};

// Accepts integers from 0 up to the 64-bit limit. A number written with a fraction, such as 12.0,
// is a float to the JSON library and is refused.
std::optional<std::uint64_t> unsigned_value(const Json& value) {
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>();
  }
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>()); // "-0"
  }
  return std::nullopt;
}

// Returns false on overflow, when `product` holds only the wrapped value and must not be used.
bool multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& product) {
  return !__builtin_mul_overflow(a, b, &product);
}

} // namespace

std::expected<ModelConfig, std::string> parse_model_config(std::string_view bytes) {
  std::string duplicate;
  std::array<bool, kKeys.size()> seen{};
  // The JSON library silently keeps one value of a repeated key, so repeats have to be noticed
  // during parsing. Depth 1 limits this to the outermost object, and only the five known keys are
  // tracked.
  const Json::parser_callback_t note_keys = [&](int depth, Json::parse_event_t event,
                                                Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (parsed.get_ref<const std::string&>() == kKeys[i]) {
          if (seen[i] && duplicate.empty()) {
            duplicate = kKeys[i];
          }
          seen[i] = true;
        }
      }
    }
    // Keeps the parsed element; false would drop it from the document.
    return true;
  };
  Json document;
  try {
    document = Json::parse(bytes.begin(), bytes.end(), note_keys);
  } catch (const Json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
  if (!duplicate.empty()) {
    return std::unexpected("duplicate key \"" + duplicate + "\"");
  }
  std::array<std::uint64_t, kKeys.size()> values{};
  if (document.is_array()) {
    if (document.size() != kKeys.size()) {
      return std::unexpected("expected an array of 5 sizes, found " +
                             std::to_string(document.size()));
    }
    // [100, 6, 384, 6, 256] means a vocabulary of 100, 6 layers, width 384, 6 heads and a context
    // of 256.
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      const auto value = unsigned_value(document[i]);
      if (!value) {
        return std::unexpected("\"" + std::string(kKeys[i]) + "\" is not a non-negative integer");
      }
      values[i] = *value;
    }
  } else if (document.is_object()) {
    // Looks up just the known keys, so additional ones in the object are ignored.
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      const auto found = document.find(std::string(kKeys[i]));
      if (found == document.end()) {
        return std::unexpected("missing key \"" + std::string(kKeys[i]) + "\"");
      }
      const auto value = unsigned_value(*found);
      if (!value) {
        return std::unexpected("\"" + std::string(kKeys[i]) + "\" is not a non-negative integer");
      }
      values[i] = *value;
    }
  } else {
    return std::unexpected(std::string("expected an object, found ") + document.type_name());
  }
  return ModelConfig{.vocab_size = values[0],
                     .n_layer = values[1],
                     .n_embd = values[2],
                     .n_head = values[3],
                     .context = values[4]};
}

// Returns the first fault found, or nothing when the sizes are usable. Zero width is tested first
// because 0 % n_head is 0 and would pass the head test; n_head is compared with 0 before it
// divides.
std::optional<std::string_view> model_config_fault(const ModelConfig& config) {
  if (config.n_embd == 0) {
    return kZeroWidth;
  }
  if (config.n_head == 0 || config.n_embd % config.n_head != 0) {
    return kBadHeadCount;
  }
  if (config.context == 0) {
    return kZeroContext;
  }
  if (config.vocab_size < 3) {
    return kVocabTooSmall;
  }
  // Every weight's byte size (4E·E being the largest of a block, 8 bytes the widest element a
  // weight file may store) must fit 64 bits, so that no shape product wraps.
  std::uint64_t product = 0;
  const std::uint64_t widest = 8;
  // Each chain stops at the first overflow, so a wrapped product is not multiplied further. The
  // last one computes 32 · E · E: a width of 2^29 gives 2^63 and fits, 2^30 would need 2^65 and is
  // refused.
  if (!multiply(config.vocab_size, config.n_embd, product) || !multiply(product, widest, product) ||
      !multiply(config.context, config.n_embd, product) || !multiply(product, widest, product) ||
      !multiply(4 * widest, config.n_embd, product) || !multiply(product, config.n_embd, product)) {
    return kSizesOverflow;
  }
  return std::nullopt;
}

} // namespace kestrune::neural
