// The pinyin dictionary: words with frequencies under pinyin keys (syllables joined by one
// space), in one of two forms of the same shape: a Dictionary container mapped read-only and
// validated once (map_dictionary), or a tab-separated text parsed into owned arenas and record
// tables (parse_dictionary_tsv). Every lookup works on either form alike.
//
//   auto dictionary = dictionary::map_dictionary(path);           // or parse_dictionary_tsv(text)
//   std::vector<std::vector<SyllableAlternative>> positions = {{{"ni", true}}, {{"h", false}}};
//   for (const DictionaryMatch& m : dictionary->lookup_alternatives(positions, false)) ...
//
// The engine never asks for one fixed key: each typed position offers several alternatives
// (the syllable as parsed, fuzzy and typo variants), and an unfinished position matches every
// key syllable that begins with it. The lookup narrows the sorted key index by binary search
// syllable by syllable and reads small ranges linearly.
#pragma once

#include "kestrune/dictionary/dictionary_error.h"
#include "kestrune/dictionary/dictionary_records.h"
#include "kestrune/format/container.h"
#include "kestrune/format/section_view.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::dictionary {

namespace internal {
struct DictionaryData;
}

// One alternative of one typed position. The text is borrowed for the length of the lookup.
struct SyllableAlternative {
  std::string_view text; // syllable letters, lower-case a-z in practice
  bool complete = true;  // false: unfinished, matches every key syllable that begins with text

  friend bool operator==(const SyllableAlternative&, const SyllableAlternative&) = default;
};

// One lookup result. Its texts are borrowed from the dictionary: valid while that value lives
// and is not moved (moving a parsed dictionary may move a short arena).
struct DictionaryMatch {
  std::string_view text; // the word
  std::string_view key;  // its whole key, syllables separated by single spaces
  std::uint32_t frequency = 0;
  bool exact = false; // the key has exactly one syllable per position; else it has more
  // Where the entry lies: its position in the SlotRecord table, so that a caller can keep what
  // it works out about an entry (its language-model id) by entry instead of by text.
  std::uint32_t slot = 0;

  friend bool operator==(const DictionaryMatch&, const DictionaryMatch&) = default;
};

// Positions [begin, end) of the IndexRecord table.
struct IndexRange {
  std::size_t begin = 0;
  std::size_t end = 0;

  std::size_t size() const { return end - begin; }
  bool empty() const { return begin == end; }
  friend bool operator==(const IndexRange&, const IndexRange&) = default;
};

// Up to this many records a range is read linearly instead of narrowed by binary search.
inline constexpr std::size_t kLinearScanLimit = 48;

class Dictionary {
public:
  // An empty dictionary: no entries, no metadata.
  Dictionary() = default;

  const format::TextView& text() const { return text_; } // word arena (TEXT)
  const format::TextView& keys() const { return keys_; } // key arena (KEYS)
  const format::TableView<IndexRecord>& index() const { return index_; }
  const format::TableView<SlotRecord>& slots() const { return slots_; }
  // The key records by their most frequent word, most frequent first (see frequency_order):
  // section ORDR of a container, built when text is parsed. Empty for a container written
  // without it, whose lookups then hand out every longer key.
  const format::TableView<std::uint32_t>& order() const { return order_; }
  // Present only in the mapped form.
  const std::optional<format::Metadata>& metadata() const { return metadata_; }
  // Sum of the frequencies of all slots.
  std::uint64_t frequency_total() const { return frequency_total_; }
  // Number of slots (a word under a key).
  std::uint64_t entry_count() const { return slots_.size(); }

  // The key text and the word text of records of this dictionary.
  std::string_view key_text(const IndexRecord& record) const;
  std::string_view word_text(const SlotRecord& slot) const;

  // The records within `range` whose key begins with `prefix` (byte comparison).
  IndexRange prefix_range(std::string_view prefix, IndexRange range) const;

  // Every entry whose key is made of one syllable per position, each matching an alternative
  // of its position (alternatives tried in order), and unless `exact_only` also the longer
  // keys whose first syllables match (`exact` false). Empty when there are no positions or a
  // position has no alternative. The two overloads, for owned and borrowed position lists,
  // give identical results.
  std::vector<DictionaryMatch>
  lookup_alternatives(std::span<const std::vector<SyllableAlternative>> positions,
                      bool exact_only) const;
  std::vector<DictionaryMatch>
  lookup_alternatives(std::span<const std::span<const SyllableAlternative>> positions,
                      bool exact_only) const;
  // The same matches appended to `out`, so that a caller asking key after key reuses one
  // buffer. A lone initial matches tens of thousands of longer keys: when `keep_longer` is
  // above 0, a range of more than 2 × keep_longer longer keys under one typed prefix hands out
  // only the keep_longer keys with the most frequent words (by `order`), and `cut` is set.
  void lookup_alternatives(std::span<const std::vector<SyllableAlternative>> positions,
                           bool exact_only, std::vector<DictionaryMatch>& out,
                           std::size_t keep_longer = 0, bool* cut = nullptr) const;

  // The exact matches of `lookup_alternatives` (`exact_only`), and in `longer` whether some key
  // has more syllables than there are positions and begins with syllables that match them:
  // whether a longer word could still follow (false without positions or alternatives). Both
  // are found on one walk through the index.
  std::vector<DictionaryMatch>
  lookup_exact(std::span<const std::span<const SyllableAlternative>> positions, bool& longer) const;

  // One complete position per syllable, the last unfinished when `last_partial`; longer keys
  // included.
  std::vector<DictionaryMatch> lookup_syllables(std::span<const std::string> syllables,
                                                bool last_partial) const;
  std::vector<DictionaryMatch> lookup_syllables(std::span<const std::string_view> syllables,
                                                bool last_partial) const;

  // One position per alternative; exact matches only.
  std::vector<DictionaryMatch>
  lookup_flagged(std::span<const SyllableAlternative> alternatives) const;

private:
  friend std::expected<Dictionary, DictionaryError> parse_dictionary_tsv(std::string_view text);
  friend std::expected<Dictionary, DictionaryError>
  map_dictionary(const std::filesystem::path& path);

  Dictionary(format::TextView text, format::TextView keys, format::TableView<IndexRecord> index,
             format::TableView<SlotRecord> slots, format::TableView<std::uint32_t> order,
             std::optional<format::Metadata> metadata, std::uint64_t frequency_total)
      : text_(std::move(text)), keys_(std::move(keys)), index_(std::move(index)),
        slots_(std::move(slots)), order_(std::move(order)), metadata_(std::move(metadata)),
        frequency_total_(frequency_total) {}

  internal::DictionaryData data() const;
  std::vector<DictionaryMatch>
  lookup_single_alternatives(std::span<const SyllableAlternative> alternatives,
                             bool exact_only) const;

  format::TextView text_;
  format::TextView keys_;
  format::TableView<IndexRecord> index_;
  format::TableView<SlotRecord> slots_;
  format::TableView<std::uint32_t> order_;
  std::optional<format::Metadata> metadata_;
  std::uint64_t frequency_total_ = 0;
};

// ln of what `dictionaries` count in all, at least 0: the total a word's share of the counts is
// taken against.
double ln_frequency_total(std::span<const Dictionary* const> dictionaries);

// Parses a dictionary text file: lines of word, TAB, pinyin and an optional TAB and frequency
// (1 when absent). The first bad line fails the whole parse with a Parse error.
std::expected<Dictionary, DictionaryError> parse_dictionary_tsv(std::string_view text);

// Maps a Dictionary container and checks that every record points inside its arenas and the
// slot table: Format when the container is refused, Corrupt when a record points outside.
std::expected<Dictionary, DictionaryError> map_dictionary(const std::filesystem::path& path);

// A dictionary file of either form: a container (told by its magic) is mapped, anything else
// is read as UTF-8 text and parsed. A read failure, a folder or text that is not UTF-8 is Io.
std::expected<Dictionary, DictionaryError> open_dictionary_file(const std::filesystem::path& path);

// The positions of the key records ordered by the highest frequency among each record's slots,
// highest first, equal ones by position: what section ORDR holds.
std::vector<std::uint32_t> frequency_order(std::span<const IndexRecord> index,
                                           std::span<const SlotRecord> slots);

// The syllables of a key: the pieces between single spaces, in order.
std::vector<std::string_view> split_key_syllables(std::string_view key);

// The same pieces walked in place, for the loops that read the keys of hundreds of matches a
// key: for (std::string_view syllable : KeySyllables(key)).
class KeySyllables {
public:
  class iterator {
  public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;

    iterator() = default; // the end
    explicit iterator(std::string_view key) : rest_(key), cut_(key.find(' ')), at_end_(false) {}

    std::string_view operator*() const { return rest_.substr(0, cut_); }
    iterator& operator++() {
      if (cut_ == std::string_view::npos) {
        at_end_ = true;
      } else {
        rest_.remove_prefix(cut_ + 1);
        cut_ = rest_.find(' ');
      }
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const {
      return at_end_ == other.at_end_ && (at_end_ || rest_.data() == other.rest_.data());
    }

  private:
    std::string_view rest_;
    std::size_t cut_ = std::string_view::npos;
    bool at_end_ = true;
  };

  explicit KeySyllables(std::string_view key) : key_(key) {}
  iterator begin() const { return iterator(key_); }
  iterator end() const { return iterator(); }
  std::size_t size() const {
    return 1 + static_cast<std::size_t>(std::count(key_.begin(), key_.end(), ' '));
  }

private:
  std::string_view key_;
};

} // namespace kestrune::dictionary
