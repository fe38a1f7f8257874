// The English word list: words with frequencies under lookup keys (the word, or a key of its
// own, with ASCII letters lower-cased). The installed list is read from a text file when the
// engine is assembled; the learner rebuilds the personal list from the words it has learned.
//
//   auto words = dictionary::parse_word_list(text);
//   words->word_for_key("color");                              // "colour"
//   dictionary::word_prefix_range(*words, "hel", 3);            // most frequent first
#pragma once

#include "kestrune/dictionary/dictionary_error.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::dictionary {

// Texts borrowed from the list that holds the entry. Kept small, as the installed list holds
// some seventy thousand: the word is the key itself or follows it directly in the list's block.
class WordEntry {
public:
  WordEntry(std::string_view key, std::string_view word, std::uint32_t frequency)
      : text_(key.data()), key_length_(static_cast<std::uint32_t>(key.size())),
        word_length_(word.data() == key.data() ? 0 : static_cast<std::uint32_t>(word.size())),
        frequency_(frequency) {}

  std::string_view key() const { return {text_, key_length_}; } // ASCII letters lower-case
  std::string_view word() const {                               // as shown, its own case kept
    return word_length_ == 0 ? key() : std::string_view(text_ + key_length_, word_length_);
  }
  std::uint32_t frequency() const { return frequency_; }

  friend bool operator==(const WordEntry& a, const WordEntry& b) {
    return a.key() == b.key() && a.word() == b.word() && a.frequency_ == b.frequency_;
  }

private:
  const char* text_;
  std::uint32_t key_length_;
  std::uint32_t word_length_; // 0: the word is the key
  std::uint32_t frequency_;
};

class WordList {
public:
  WordList() = default;

  // Sorted by key bytes; keys are distinct.
  std::span<const WordEntry> entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }

  // The entry stored under exactly `key` (not lower-cased here: callers pass lower-case keys).
  std::optional<std::string_view> word_for_key(std::string_view key) const;
  std::optional<std::uint32_t> frequency(std::string_view key) const;

private:
  friend std::expected<WordList, DictionaryError> parse_word_list(std::string_view text);
  WordList(std::shared_ptr<const std::string> texts, std::vector<WordEntry> entries)
      : texts_(std::move(texts)), entries_(std::move(entries)) {}

  const WordEntry* find(std::string_view key) const;

  // Every key and word, end to end, which the entries point into: one block rather than two
  // strings per entry, shared by copies of the list.
  std::shared_ptr<const std::string> texts_;
  std::vector<WordEntry> entries_;
};

// Parses a word-list text: lines of word [TAB key [TAB frequency]]; the key defaults to the
// word, the frequency to 0. Of lines with equal keys the first wins. The first bad line fails
// the parse with a Parse error ("missing word", "frequency is not a non-negative integer").
std::expected<WordList, DictionaryError> parse_word_list(std::string_view text);

// Up to `limit` words whose keys extend `prefix` (the entry whose key equals it left out),
// most frequent first, equal frequencies in key order. Texts are borrowed from the list.
std::vector<std::string_view> word_prefix_range(const WordList& list, std::string_view prefix,
                                                std::uint64_t limit);

} // namespace kestrune::dictionary
