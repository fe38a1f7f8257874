// Syllable: one of the 413 toneless pinyin syllables (ü written as v), as a two-byte value that
// names its place in the built-in syllable table. Code that knows it holds a whole syllable
// passes a Syllable rather than its letters; `text()` gives the letters back without copying.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kestrune::core {

// The built-in syllable table, in its fixed order (the keyboard typo table walks it the same
// way). Both ü spellings are listed: nve and nue, lve and lue.
std::span<const std::string_view> syllable_table();

class Syllable {
public:
  static constexpr std::size_t kCount = 413;

  // The syllable spelled exactly by `text`, if the table has it.
  static std::optional<Syllable> from_text(std::string_view text);
  // The syllable at `index` of the table (below kCount).
  static std::optional<Syllable> from_index(std::size_t index);

  std::uint16_t index() const { return index_; }
  std::string_view text() const;

  // Table order.
  friend auto operator<=>(Syllable, Syllable) = default;

private:
  explicit Syllable(std::uint16_t index) : index_(index) {}
  std::uint16_t index_;
};

} // namespace kestrune::core
