// The language-model ids of dictionary entries, each found once: per dictionary a table by
// entry (its SlotRecord position), filled in pages as entries are first scored, so that the
// candidate scoring of every later key reads an id where it would hash the word's text. The
// engine empties it whenever its dictionaries or its language model change.
//
//   auto cache = engine.lm_word_cache.borrow();
//   LmWord word = cache->resolve(model, /*source=*/0, match.slot, match.text);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "kestrune/core/engine/components/ngram_model.h"

namespace kestrune::core {

class LmWordCache {
public:
  // The id of entry `slot` of dictionary `source` (its place in the engine's dictionary
  // list), whose word is `text`.
  LmWord resolve(const NgramModel& model, std::size_t source, std::uint32_t slot,
                 std::string_view text);
  void clear() { tables_.clear(); }

private:
  static constexpr std::size_t kPageEntries = 4096;
  // Per entry 0 while not resolved, else the id plus 1 (kUnknownLmWord plus 1 wraps to the
  // largest value, which no id plus 1 reaches).
  using Page = std::array<std::uint32_t, kPageEntries>;
  using Table = std::vector<std::unique_ptr<Page>>;

  std::vector<Table> tables_;
};

} // namespace kestrune::core
