/*
 * Builds a letter tree from the syllable table and walks it to answer prefix and exact queries.
 * Nodes refer to each other by index in one vector, with 0 meaning no child, and a parallel vector
 * maps a syllable's last node to its table index. The shared instance is built on first use and is
 * const afterwards.
 */
#include "kestrune/core/parser/syllable_trie.h"

#include "kestrune/base/fatal.h"

namespace kestrune::core {

namespace {

bool is_lower_letter(char c) {
  return c >= 'a' && c <= 'z';
}

} // namespace

PrefixMatch SyllableTrie::match_prefixes(std::string_view text) const {
  PrefixMatch match;
  std::uint16_t node = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!is_lower_letter(c)) {
      return match;
    }
    const std::uint16_t child = nodes[node][static_cast<std::size_t>(c - 'a')];
    if (child == 0) {
      return match;
    }
    node = child;
    if (nodes[node][kEndsHere] != 0) {
      if (match.count == match.lengths.size() || i + 1 > 0xFF) {
        base::fatal("音节长度不超过 6");
      }
      match.lengths[match.count++] = static_cast<std::uint8_t>(i + 1);
    }
    // Reached when every letter was matched: xian finds lengths 2, 3 and 4 and continues, because
    // xiang is longer.
    if (i + 1 == text.size()) {
      for (std::size_t letter = 0; letter < 26; ++letter) {
        if (nodes[node][letter] != 0) {
          match.continues = true;
          break;
        }
      }
    }
  }
  return match;
}

std::optional<Syllable> SyllableTrie::find(std::string_view text) const {
  if (text.empty()) {
    return std::nullopt;
  }
  std::uint16_t node = 0;
  for (const char c : text) {
    if (!is_lower_letter(c)) {
      return std::nullopt;
    }
    node = nodes[node][static_cast<std::size_t>(c - 'a')];
    // A missing child is 0, which is also the root's index, so going on would restart the walk
    // from the root.
    if (node == 0) {
      return std::nullopt;
    }
  }
  // Must precede the index lookup: nodes that end no syllable hold 0 in node_syllable, which is
  // also the index of a.
  if (nodes[node][kEndsHere] == 0) {
    return std::nullopt;
  }
  return Syllable::from_index(node_syllable[node]);
}

SyllableTrie build_syllable_trie() {
  SyllableTrie trie;
  trie.nodes.push_back({});
  trie.node_syllable.push_back(0);
  const auto table = syllable_table();
  for (std::size_t index = 0; index < table.size(); ++index) {
    std::size_t node = 0;
    for (const char c : table[index]) {
      if (!is_lower_letter(c)) {
        base::fatal("音节表只能含小写字母");
      }
      const auto slot = static_cast<std::size_t>(c - 'a');
      if (trie.nodes[node][slot] == 0) {
        if (trie.nodes.size() > 0xFFFF) {
          base::fatal("音节 trie 节点数不会超过 u16");
        }
        // The link is stored before the push, while size() is still the new node's index. Nodes
        // are addressed by index throughout because the push may move them.
        trie.nodes[node][slot] = static_cast<std::uint16_t>(trie.nodes.size());
        trie.nodes.push_back({});
        trie.node_syllable.push_back(0);
      }
      node = trie.nodes[node][slot];
    }
    trie.nodes[node][SyllableTrie::kEndsHere] = 1;
    trie.node_syllable[node] = static_cast<std::uint16_t>(index);
  }
  return trie;
}

const SyllableTrie& syllable_trie() {
  static const SyllableTrie trie = build_syllable_trie();
  return trie;
}

bool is_whole_syllable(std::string_view text) {
  // The empty text needs its own test, since its longest match of 0 would equal its size.
  return !text.empty() && syllable_trie().match_prefixes(text).longest() == text.size();
}

} // namespace kestrune::core
