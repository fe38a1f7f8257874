/*
 * Remembers two things per dictionary: the model id of an entry, and the log of how much of a
 * word's frequency one reading holds. Ids sit in pages made on first use. The frequency sums are
 * built once per source, at the first weighing of a word the model knows, by passing the
 * one-syllable entries through the same id lookup. Both stores last until clear(), so until then a
 * source index must keep meaning the same dictionary and model.
 */
#include "kestrune/core/engine/lm_word_cache.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "kestrune/core/parser/syllable.h"

namespace kestrune::core {

namespace {

constexpr std::uint32_t kStoredUnknown = 0xFFFFFFFF;

} // namespace

LmWord LmWordCache::resolve(const NgramModel& model, std::size_t source, std::uint32_t slot,
                            std::string_view text) {
  if (source >= tables_.size()) {
    tables_.resize(source + 1);
  }
  Table& table = tables_[source];
  // Slot 10000 falls in page 2 at index 1808 (10000 - 2 * 4096); a page none of whose entries was
  // asked for stays a null pointer.
  const std::size_t page = slot / kPageEntries;
  if (page >= table.size()) {
    table.resize(page + 1);
  }
  if (!table[page]) {
    table[page] = std::make_unique<Page>(); // zero: nothing resolved
  }
  std::uint32_t& stored = (*table[page])[slot % kPageEntries];
  // Ids are stored one higher so that id 0 does not read as unresolved. An unknown word gets a
  // mark of its own, so the model is not asked for it again.
  if (stored == 0) {
    const LmWord word = model.word_id(text);
    stored = word == kUnknownLmWord ? kStoredUnknown : word + 1;
  }
  return stored == kStoredUnknown ? kUnknownLmWord : stored - 1;
}

double LmWordCache::reading_share(const NgramModel& model, std::size_t source,
                                  const dictionary::Dictionary& dictionary, LmWord word,
                                  std::uint32_t frequency) {
  if (word == kUnknownLmWord) {
    return 0.0;
  }
  if (source >= readings_.size()) {
    readings_.resize(source + 1);
  }
  // resolve() below may resize tables_ but not readings_, so this reference holds through the
  // counting.
  SourceReadings& readings = readings_[source];
  if (!readings.counted) {
    readings.counted = true;
    // Characters are what have several readings, and the keys of one syllable are a small part
    // of a dictionary: only their entries are counted (found by syllable, not by a walk through
    // the index), so that the first key typed does not wait for every entry to be resolved.
    for (std::string_view syllable : syllable_table()) {
      const dictionary::SyllableAlternative alternative{syllable, true};
      for (const dictionary::DictionaryMatch& match :
           dictionary.lookup_flagged(std::span(&alternative, 1))) {
        const LmWord id = resolve(model, source, match.slot, match.text);
        if (id != kUnknownLmWord) {
          readings.by_word.push_back({id, match.frequency, 1});
        }
      }
    }
    // One entry per word, in the order of the ids.
    std::sort(readings.by_word.begin(), readings.by_word.end(),
              [](const WordReadings& a, const WordReadings& b) { return a.word < b.word; });
    std::size_t kept = 0;
    // Merges in place, as the write position never passes the entry being read: ids 7, 7, 9 become
    // 7 with two entries and 9 with one.
    for (const WordReadings& entry : readings.by_word) {
      if (kept > 0 && readings.by_word[kept - 1].word == entry.word) {
        readings.by_word[kept - 1].frequency += entry.frequency;
        readings.by_word[kept - 1].entries += entry.entries;
      } else {
        readings.by_word[kept++] = entry;
      }
    }
    readings.by_word.resize(kept);
  }
  const auto found =
      std::lower_bound(readings.by_word.begin(), readings.by_word.end(), word,
                       [](const WordReadings& entry, LmWord id) { return entry.word < id; });
  if (found == readings.by_word.end() || found->word != word || found->entries <= 1) {
    return 0.0;
  }
  // Frequencies 900 and 98 give 998 + 2 = 1000, so the rarer reading weighs ln(99 / 1000), about
  // -2.31. The cap at 0 keeps a passed frequency above the counted sum from raising a score.
  const double all = static_cast<double>(found->frequency) + found->entries;
  return std::min(0.0, std::log((static_cast<double>(frequency) + 1.0) / all));
}

double cached_reading_share(LmWordCache* cache, std::size_t cached_sources,
                            std::span<const dictionary::Dictionary* const> dictionaries,
                            const NgramModel& model, std::size_t source, LmWord word,
                            std::uint32_t frequency) {
  if (!cache || source >= cached_sources || source >= dictionaries.size()) {
    return 0.0;
  }
  return cache->reading_share(model, source, *dictionaries[source], word, frequency);
}

} // namespace kestrune::core
