// The engine's cache of dictionary entries per syllable span for sentence building: a map from
// a span's key text to the shared, immutable list of words offered for it and whether longer
// words go on from it, kept in two generations. Its entries are ordered by learned counts and
// depend on the dictionaries and fuzzy variants in force, so the engine empties it whenever one of
// those changes.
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
  // How many times the user chose the word for exactly its keys, where the dictionaries' most
  // frequent word for them is another; 0 below kLeadingPicks and where the user chose another
  // word for them as often. Derived like `lm_word`.
  std::uint32_t keys_choices = 0;
  // A word of three or more syllables read as the words of the model it is made of (抢红包 as
  // 抢 红包), whose pairs it vouches for: the first and the last of them, and the model's score
  // of the pairs between them, each no lower than chance. None for a shorter word or one that
  // splits into no such words. Derived like `lm_word`.
  struct Pieces {
    LmWord first = kUnknownLmWord;
    LmWord last = kUnknownLmWord;
    double inner = 0.0;
    std::uint32_t pairs = 0; // the pairs between them
    bool lifted = false;     // whether the model gives one of those pairs less than chance
  };
  std::optional<Pieces> pieces;
  // What the phrase adds where it is read as its pieces; 0 without pieces.
  double phrase_bonus = 0.0;
  // What the phrase adds where it is all the input, typed whole; 0 without pieces.
  double whole_weight = 0.0;
  // Built from words of the model that no dictionary joins (贵 不贵), so laid only as them.
  bool built = false;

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
  bool leads = false; // some entry leads for its keys (keys_choices above 0)

  friend bool operator==(const SpanLookup&, const SpanLookup&) = default;
};

struct SpanKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

// The look-ups by key in two generations: new keys go into the current one, and when that is
// full (see lookup_span_cached) it becomes the previous one, whose keys move back into the
// current one as they are asked for again. So the spans of the composition being typed stay
// when the keys of earlier lines are let go, and it never holds more than two generations.
class SpanCache {
public:
  using Map = std::unordered_map<std::string, std::shared_ptr<const SpanLookup>, SpanKeyHash,
                                 std::equal_to<>>;

  // The look-up of `key` from either generation; null when neither has it.
  std::shared_ptr<const SpanLookup> find(std::string_view key) {
    if (const auto it = current_.find(key); it != current_.end()) {
      return it->second;
    }
    const auto it = previous_.find(key);
    if (it == previous_.end()) {
      return nullptr;
    }
    std::shared_ptr<const SpanLookup> lookup = std::move(it->second);
    current_.emplace(it->first, lookup);
    previous_.erase(it);
    return lookup;
  }
  void emplace(std::string key, std::shared_ptr<const SpanLookup> lookup) {
    current_.emplace(std::move(key), std::move(lookup));
  }
  // The current generation becomes the previous one; the one before is let go.
  void start_generation() {
    previous_ = std::move(current_);
    current_.clear();
  }
  void clear() {
    current_.clear();
    previous_.clear();
  }
  // The keys of the current generation.
  std::size_t size() const { return current_.size(); }
  bool empty() const { return current_.empty() && previous_.empty(); }
  bool contains(std::string_view key) const {
    return current_.contains(key) || previous_.contains(key);
  }

private:
  Map current_;
  Map previous_;
};

} // namespace kestrune::core
