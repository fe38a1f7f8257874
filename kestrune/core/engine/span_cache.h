// The engine's cache of dictionary entries per syllable span for sentence building: a map from
// a span's key text to the shared, immutable list of words offered for it and whether longer
// words go on from it. Its entries are ordered by learned counts and depend on the dictionaries
// and fuzzy variants in force, so the engine empties it whenever one of those changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestrune/core/engine/components/ngram_model.h"

namespace kestrune::core {

// One dictionary word offered for a span of syllable positions.
struct SpanEntry {
  std::string text;
  std::vector<std::string> keys; // the word's syllables as the dictionary spells them
  double cost = 0.0;             // summed variant costs of the syllables matched
  std::uint32_t freq = 0;
  // The word as the engine's language model knows it, resolved when the entry was made; none
  // when it was not resolved (then sentence building resolves the text itself). A cache of
  // `text`, so not part of what makes two entries equal.
  std::optional<LmWord> lm_word;
  // ln of the share this reading has of the word's dictionary frequency, which weighs what the
  // model says of the word (LmWordCache::reading_share); 0 when not known. Derived from the
  // entry like `lm_word`.
  double reading_share = 0.0;

  friend bool operator==(const SpanEntry& a, const SpanEntry& b) {
    return a.text == b.text && a.keys == b.keys && a.cost == b.cost && a.freq == b.freq;
  }
};

// What the dictionaries offer for a span: its words, best first, and whether some longer
// word begins with the span's syllables (so that a longer span is worth looking up).
struct SpanLookup {
  std::vector<SpanEntry> entries;
  // Further words the language model knows, by dictionary rank: each is laid after a previous
  // word only where the model ranks it above every word of `entries` there.
  std::vector<SpanEntry> after_context;
  bool longer = false;

  friend bool operator==(const SpanLookup&, const SpanLookup&) = default;
};

struct SpanKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

using SpanCache = std::unordered_map<std::string, std::shared_ptr<const SpanLookup>, SpanKeyHash,
                                     std::equal_to<>>;

} // namespace kestrune::core
