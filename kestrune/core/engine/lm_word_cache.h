// The language-model ids of dictionary entries, each found once: per dictionary a table by
// entry (its SlotRecord position), filled in pages as entries are first scored, so that the
// candidate scoring of every later key reads an id where it would hash the word's text. The
// engine empties it whenever its dictionaries or its language model change.
//
// It also knows how a word's dictionary frequency is shared among its readings: the model gives
// the probability of a word whatever it was typed as, so a word offered under a reading it
// rarely has (传 under zhuan) is weighed by that reading's share.
//
//   auto cache = engine.lm_word_cache.borrow();
//   LmWord word = cache->resolve(model, /*source=*/0, match.slot, match.text);
//   double weight = cache->reading_share(model, 0, dictionary, word, match.frequency);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "kestrune/core/engine/components/ngram_model.h"
#include "kestrune/dictionary/dictionary.h"

namespace kestrune::core {

class LmWordCache {
public:
  // The id of entry `slot` of dictionary `source` (its place in the engine's dictionary
  // list), whose word is `text`.
  LmWord resolve(const NgramModel& model, std::size_t source, std::uint32_t slot,
                 std::string_view text);
  // ln of the share of an entry of `word` with `frequency` in the frequencies of all the
  // entries of `word` in `dictionary` (source `source`, each count raised by one so that no
  // entry gets nothing): 0 for a word under one reading, one the model does not know, and a
  // word of several characters (only the keys of one syllable are counted). The first call for
  // a source resolves the entries of its keys of one syllable.
  double reading_share(const NgramModel& model, std::size_t source,
                       const dictionary::Dictionary& dictionary, LmWord word,
                       std::uint32_t frequency);
  void clear() {
    tables_.clear();
    readings_.clear();
  }

private:
  static constexpr std::size_t kPageEntries = 4096;
  // Per entry 0 while not resolved, else the id plus 1 (kUnknownLmWord plus 1 wraps to the
  // largest value, which no id plus 1 reaches).
  using Page = std::array<std::uint32_t, kPageEntries>;
  using Table = std::vector<std::unique_ptr<Page>>;

  std::vector<Table> tables_;

  // A word's frequency summed over its entries, and how many entries it has.
  struct WordReadings {
    LmWord word = kUnknownLmWord;
    std::uint64_t frequency = 0;
    std::uint32_t entries = 0;
  };
  struct SourceReadings {
    bool counted = false;
    std::vector<WordReadings> by_word; // sorted by word, one each
  };
  std::vector<SourceReadings> readings_;
};

// reading_share of an entry of `source` where `cache` keeps that source (one of the first
// `cached_sources` of `dictionaries`); 0 elsewhere (no cache, the user dictionary), where the
// model's score stands unweighed.
double cached_reading_share(LmWordCache* cache, std::size_t cached_sources,
                            std::span<const dictionary::Dictionary* const> dictionaries,
                            const NgramModel& model, std::size_t source, LmWord word,
                            std::uint32_t frequency);

} // namespace kestrune::core
