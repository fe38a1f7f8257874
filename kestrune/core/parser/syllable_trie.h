// SyllableTrie: the tree over the 413 syllables of the syllable table. Its one query,
// `match_prefixes`, tells which syllables begin a text and whether the text could still grow
// into a longer syllable; the parser, double pinyin, fuzzy pinyin and the typo tables all ask it.
//
// One trie serves the process: `syllable_trie()` builds it on first use behind a one-time guard,
// after which it is read-only and any thread may read it without locks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kestrune/core/parser/syllable.h"

namespace kestrune::core {

// The syllables that are prefixes of a text, as their lengths in ascending order.
struct PrefixMatch {
  std::array<std::uint8_t, 6> lengths{};
  std::uint8_t count = 0;
  // The walk used up the whole text and could go on: the text is a proper prefix of at least
  // one longer syllable.
  bool continues = false;

  std::span<const std::uint8_t> found() const& { return {lengths.data(), count}; }
  // A view into a temporary would dangle (a range-for does not keep the match alive).
  std::span<const std::uint8_t> found() const&& = delete;
  // The longest length found; 0 when none.
  std::uint8_t longest() const { return count == 0 ? 0 : lengths[count - 1]; }
};

struct SyllableTrie {
  // Slots 0-25: the child reached by the letters a-z (0 = none; the root, node 0, is never a
  // child). Slot 26: 1 when the letters from the root to this node spell a syllable.
  static constexpr std::size_t kEndsHere = 26;
  using Node = std::array<std::uint16_t, 27>;

  std::vector<Node> nodes;
  // For each node that ends a syllable, that syllable's table index.
  std::vector<std::uint16_t> node_syllable;

  // Walks `text` from the root; walking stops at the first byte outside a-z.
  PrefixMatch match_prefixes(std::string_view text) const;
  // The syllable spelled exactly by `text`.
  std::optional<Syllable> find(std::string_view text) const;
};

// Builds a fresh trie from the syllable table.
SyllableTrie build_syllable_trie();

// The process-wide trie.
const SyllableTrie& syllable_trie();

// True when `text` is one whole syllable (its longest prefix match is all of it).
bool is_whole_syllable(std::string_view text);

} // namespace kestrune::core
