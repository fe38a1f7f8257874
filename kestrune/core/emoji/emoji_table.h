// EmojiTable: emoji offered as extra candidates right after the words they stand for, read from
// the tab-separated emoji tables of the data folder (a key, a TAB, emoji separated by spaces).
//
//   auto table = parse_emoji_tsv(zh_text);             // the first file read becomes the table
//   if (auto en = parse_emoji_tsv(en_text)) build_emoji_table(*table, std::move(*en));
//   insert_emoji_candidates(*table, candidates);       // 开心 -> 开心 😄 😊 ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestrune/core/candidate/candidate_item.h"

namespace kestrune::core {

class EmojiTable {
public:
  // The emoji of `key`, in first-seen order; empty for an unknown key.
  std::span<const std::string> lookup(std::string_view key) const;
  // Appends `emoji` to the list of `key` unless the list already holds it.
  void add(std::string_view key, std::string_view emoji);

  std::size_t key_count() const { return entries_.size(); }

private:
  friend void build_emoji_table(EmojiTable& table, EmojiTable parsed);

  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const {
      return std::hash<std::string_view>{}(key);
    }
  };
  std::unordered_map<std::string, std::vector<std::string>, KeyHash, std::equal_to<>> entries_;
};

// The first malformed line (a line without a TAB), counted from 1.
struct EmojiParseError {
  std::uint64_t line = 0;

  friend bool operator==(const EmojiParseError&, const EmojiParseError&) = default;
};

// "emoji table line {line}: malformed entry".
std::string to_string(const EmojiParseError& error);

// Lines end at LF (a CR before it dropped) and are trimmed of white space; empty lines and
// lines starting with "#" are skipped. A key's lines are joined in order, each emoji kept once.
// A malformed line fails the whole text.
std::expected<EmojiTable, EmojiParseError> parse_emoji_tsv(std::string_view text);

// Merges a table parsed from a further file: each of its emoji that the table's list for the
// key does not hold yet is appended.
void build_emoji_table(EmojiTable& table, EmojiTable parsed);

// Inserts, right after each of the first five candidates that can stand for emoji (Chinese,
// English, Sentence; English texts looked up with ASCII letters lower-cased), up to two of its
// emoji, at most three in all. Each emoji candidate carries the source's syllables and, as its
// reading, the source's text.
void insert_emoji_candidates(const EmojiTable& table, std::vector<CandidateItem>& candidates);

} // namespace kestrune::core
