// The model's JSON files on any text: config.json (a configuration it accepts is either
// refused as unrunnable or has heads that divide the width), vocab.json (every character it
// maps has an id inside the vocabulary and past the reserved ones), and the text's ids.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kestrune/neural/model_config.h"
#include "kestrune/neural/vocab.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto config = neural::parse_model_config(text)) {
    if (!neural::model_config_fault(*config) &&
        (config->n_head == 0 || config->n_embd % config->n_head != 0)) {
      std::abort();
    }
  }
  auto vocab = neural::parse_vocab_json(text, "vocab.json");
  if (!vocab) {
    (void)neural::to_string(vocab.error());
    return 0;
  }
  for (const auto& [character, id] : vocab->map) {
    if (id < 3 || id >= vocab->size) {
      std::abort();
    }
  }
  for (const std::uint32_t id : neural::encode_text(text, *vocab)) {
    if (id != neural::kUnknownId && id >= vocab->size) {
      std::abort();
    }
  }
  return 0;
}
