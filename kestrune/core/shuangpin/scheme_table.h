// The four built-in double-pinyin layouts. In each, the first key of a pair names the initial
// (the same in every layout: v zh, u sh, i ch, the other consonants themselves) and the second
// key names the final; syllables without an initial have pairs of their own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kestrune/core/parser/final.h"
#include "kestrune/core/parser/initial.h"
#include "kestrune/core/shuangpin/shuangpin_scheme.h"

namespace kestrune::core {

// The finals a second key stands for, tried in this order.
struct FinalRow {
  char key = 0;
  std::array<Final, 3> slots{};
  std::uint8_t count = 0;

  std::span<const Final> finals() const { return {slots.data(), count}; }
};

// A syllable without an initial and the pairs that type it, tried in this order.
struct ZeroInitialRow {
  std::string_view syllable;
  std::array<std::string_view, 2> slots{};
  std::uint8_t count = 0;

  std::span<const std::string_view> pairs() const { return {slots.data(), count}; }
};

struct SchemeTable {
  // The first row whose key is the second key of a pair applies.
  std::span<const FinalRow> finals;
  // A pair listed here decodes to its syllable before any other rule.
  std::span<const ZeroInitialRow> zero_initials;
  // ';' is a final key: key handling then treats it as a key, not as punctuation.
  bool semicolon_key = false;
};

// The layout of `scheme`; null for a value outside 0-3 (full pinyin has no layout).
const SchemeTable* scheme_table(ShuangpinScheme scheme);

// The initial that the first key of a pair names; none for a, e, o and non-letters.
std::optional<Initial> shuangpin_initial(char key);

} // namespace kestrune::core
