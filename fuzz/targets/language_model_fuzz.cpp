// The bigram language model in both forms: the two text files (the input split at its first
// NUL byte: unigram text, then bigram text) and the container. A model it accepts scores every
// pair of its words without reading outside its tables.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzz/support/memory_file.h"
#include "kestrune/lm/bigram_model.h"

using namespace kestrune;

namespace {

void exercise(const lm::BigramModel& model) {
  const std::string_view arena = model.words().as_str();
  std::vector<std::string_view> words;
  for (const lm::WordRecord& record : model.entries().records()) {
    if (record.text_offset <= arena.size() &&
        record.text_length <= arena.size() - record.text_offset) {
      words.push_back(arena.substr(record.text_offset, record.text_length));
    }
    if (words.size() == 16) {
      break;
    }
  }
  for (const std::string_view word : words) {
    (void)model.find_word(word);
    (void)model.transition_score(std::nullopt, word);
    for (const std::string_view next : words) {
      (void)model.transition_score(word, next);
    }
  }
  (void)model.transition_score("<s>", "unknown");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t split = std::min(text.find('\0'), text.size());
  const std::string_view unigram = text.substr(0, split);
  const std::string_view bigram = split < text.size() ? text.substr(split + 1) : std::string_view();
  if (auto parsed = lm::parse_language_model_tsv(unigram, bigram)) {
    exercise(*parsed);
  } else {
    (void)to_string(parsed.error());
  }
  static fuzz::MemoryFile file;
  file.assign(data, size);
  if (auto mapped = lm::map_language_model(file.path())) {
    exercise(*mapped);
  } else {
    (void)to_string(mapped.error());
  }
  return 0;
}
