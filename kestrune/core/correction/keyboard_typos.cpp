/*
 * Finds the syllables that one keyboard slip turns a given syllable into, each with the kind of
 * slip. Variants are generated by swapping, replacing, deleting and inserting letters, and pass
 * through one filter that keeps only known syllables and lists each once. The lists for the whole
 * syllable table are built together on the first lookup that names a known syllable, and later
 * lookups only read them.
 */
#include "kestrune/core/correction/keyboard_typos.h"

#include <algorithm>
#include <array>
#include <string>

namespace kestrune::core {

namespace {

// The index in a row is the key's column, and the adjacency test depends on this order. Only
// lower-case letters have a position.
constexpr std::array<std::string_view, 3> kKeyboardRows = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};

// The variants of every syllable, by table index.
std::vector<std::vector<KeyboardTypo>> build_syllable_typo_table() {
  std::vector<std::vector<KeyboardTypo>> table;
  table.reserve(Syllable::kCount);
  // Rows follow the order of syllable_table(), which must agree with Syllable::index(), since
  // lookups index by it.
  for (const std::string_view syllable : syllable_table()) {
    table.push_back(keyboard_typos(syllable));
  }
  return table;
}

const std::vector<std::vector<KeyboardTypo>>& syllable_typo_table() {
  // Built once, on the first call, even when several threads arrive together; it is not changed
  // afterwards, so spans into it stay valid while the program runs.
  static const std::vector<std::vector<KeyboardTypo>> table = build_syllable_typo_table();
  return table;
}

} // namespace

double keyboard_typo_cost(KeyboardTypoKind kind) {
  switch (kind) {
  case KeyboardTypoKind::Transposition:
  case KeyboardTypoKind::AdjacentKey:
    return 5.0;
  case KeyboardTypoKind::Deletion:
  case KeyboardTypoKind::Insertion:
    return 5.5;
  }
  return 5.5;
}

std::optional<KeyPosition> key_position(char key) {
  for (std::size_t row = 0; row < kKeyboardRows.size(); ++row) {
    const std::size_t column = kKeyboardRows[row].find(key);
    if (column != std::string_view::npos) {
      return KeyPosition{static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column)};
    }
  }
  return std::nullopt;
}

bool are_adjacent_keys(char a, char b) {
  const auto pa = key_position(a);
  const auto pb = key_position(b);
  if (!pa || !pb) {
    return false;
  }
  // A key is not its own neighbour, as its column never differs from itself by one.
  if (pa->row == pb->row) {
    return pa->column + 1 == pb->column || pb->column + 1 == pa->column;
  }
  // The rows are staggered: a key touches the lower row's keys at its own column and one left.
  const auto touches = [](KeyPosition upper, KeyPosition lower) {
    // For example, "s" at row 1, column 1 touches "w" and "e" above it (columns 1 and 2) and "z"
    // and "x" below it (columns 0 and 1).
    return upper.row + 1 == lower.row &&
           (upper.column == lower.column || upper.column == lower.column + 1);
  };
  return touches(*pa, *pb) || touches(*pb, *pa);
}

void push_keyboard_typo(std::string_view syllable, std::vector<KeyboardTypo>& typos,
                        std::string_view variant, KeyboardTypoKind kind) {
  if (variant == syllable) {
    return;
  }
  const std::optional<Syllable> found = Syllable::from_text(variant);
  if (!found) {
    return;
  }
  const auto listed = std::find_if(typos.begin(), typos.end(),
                                   [&](const KeyboardTypo& t) { return t.syllable == *found; });
  if (listed == typos.end()) {
    typos.push_back({*found, kind});
  } else if (keyboard_typo_cost(kind) < keyboard_typo_cost(listed->kind)) {
    // Keeps the cheaper kind when one syllable is reached in two ways; at equal cost the kind
    // listed first stays. The entry keeps its place in the list.
    listed->kind = kind;
  }
}

std::vector<KeyboardTypo> keyboard_typos(std::string_view syllable) {
  std::vector<KeyboardTypo> typos;
  const std::size_t n = syllable.size();
  // Syllables of one letter get no variants, not even by insertion, though a longer syllable may
  // still lose a letter and become one.
  if (n <= 1) {
    return typos;
  }
  std::string variant;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (syllable[i] != syllable[i + 1]) {
      variant = syllable;
      std::swap(variant[i], variant[i + 1]);
      push_keyboard_typo(syllable, typos, variant, KeyboardTypoKind::Transposition);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (char c = 'a'; c <= 'z'; ++c) {
      // Only neighbouring keys are tried as replacements: for "ni", "n" gives way to "b", "m", "h"
      // and "j", and the filter then drops results that are not syllables.
      if (c != syllable[i] && are_adjacent_keys(syllable[i], c)) {
        variant = syllable;
        variant[i] = c;
        push_keyboard_typo(syllable, typos, variant, KeyboardTypoKind::AdjacentKey);
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    variant = syllable;
    variant.erase(i, 1);
    push_keyboard_typo(syllable, typos, variant, KeyboardTypoKind::Deletion);
  }
  for (std::size_t i = 0; i <= n; ++i) {
    // Unlike a replacement, an inserted letter may be any of a-z, near its neighbours on the
    // keyboard or not.
    for (char c = 'a'; c <= 'z'; ++c) {
      variant = syllable;
      variant.insert(variant.begin() + static_cast<std::ptrdiff_t>(i), c);
      push_keyboard_typo(syllable, typos, variant, KeyboardTypoKind::Insertion);
    }
  }
  return typos;
}

// The span points into the shared table and owns nothing. It is empty both for a text that is not
// a syllable and for a syllable without variants, so the caller cannot tell these apart.
std::span<const KeyboardTypo> lookup_syllable_typos(std::string_view text) {
  const std::optional<Syllable> syllable = Syllable::from_text(text);
  if (!syllable) {
    return {};
  }
  return syllable_typo_table()[syllable->index()];
}

} // namespace kestrune::core
