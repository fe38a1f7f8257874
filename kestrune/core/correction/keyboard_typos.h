// Keyboard typo variants: for each syllable, the other syllables that one slip of a finger on a
// QWERTY keyboard turns it into (two letters swapped, a neighbouring key, a letter left out, a
// letter too many). The segment ranking tries them syllable by syllable; commits consult them
// to recognise typos worth learning.
//
// The table of all 413 syllables is built on first use behind a one-time guard and is
// read-only afterwards, so any thread may look it up without locks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kestrune/core/parser/syllable.h"

namespace kestrune::core {

enum class KeyboardTypoKind : std::uint8_t {
  Transposition = 0,
  AdjacentKey = 1,
  Deletion = 2,
  Insertion = 3,
};

// Used only to choose a kind when one variant arises twice; the scoring charges the engine's
// own typo weights.
double keyboard_typo_cost(KeyboardTypoKind kind);

struct KeyboardTypo {
  Syllable syllable;
  KeyboardTypoKind kind;

  std::string_view text() const { return syllable.text(); }

  friend bool operator==(const KeyboardTypo&, const KeyboardTypo&) = default;
};

// Row (0 top) and column (0 left) of a letter key.
struct KeyPosition {
  std::uint8_t row = 0;
  std::uint8_t column = 0;

  friend bool operator==(KeyPosition, KeyPosition) = default;
};

std::optional<KeyPosition> key_position(char key);

// Keys side by side in a row, or touching in neighbouring rows.
bool are_adjacent_keys(char a, char b);

// The variants of `syllable`, in the order found: transpositions, neighbouring keys, deletions,
// insertions. Each variant is a whole syllable other than `syllable` and appears once, with the
// cheapest kind that reaches it.
std::vector<KeyboardTypo> keyboard_typos(std::string_view syllable);

// The stored variants of `text`; empty when it is not a syllable of the table.
std::span<const KeyboardTypo> lookup_syllable_typos(std::string_view text);

// Adds `variant` to `typos` unless it equals `syllable` or is no whole syllable; a variant
// already listed keeps its place and takes `kind` only when that is strictly cheaper.
void push_keyboard_typo(std::string_view syllable, std::vector<KeyboardTypo>& typos,
                        std::string_view variant, KeyboardTypoKind kind);

} // namespace kestrune::core
