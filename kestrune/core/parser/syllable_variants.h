// SyllableVariants: the spellings that one syllable position of a segmentation may match in the
// dictionaries, each with the cost the scoring charges for using it. The fuzzy expansion makes
// them (the syllable as read first, at cost 0); the segment ranking may add keyboard typos.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::core {

struct SyllableVariant {
  std::string text;
  double cost = 0.0;

  friend bool operator==(const SyllableVariant&, const SyllableVariant&) = default;
};

struct SyllableVariants {
  std::vector<SyllableVariant> variants;
  // False for a bare initial or the unfinished end: the variants are then prefixes to look up.
  bool complete = false;

  friend bool operator==(const SyllableVariants&, const SyllableVariants&) = default;
};

// The variant cost of a dictionary key (syllables joined by single spaces) matched through
// `count` positions, `position(i)` the i-th: for each key syllable, the cost of the first
// variant of its position that it equals (complete position) or begins with (unfinished).
// Syllables past the last position cost nothing.
template <class Position>
double key_variant_cost(std::string_view key, std::size_t count, const Position& position) {
  double cost = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t space = key.find(' ');
    const std::string_view syllable = key.substr(0, space);
    const SyllableVariants& alternatives = position(i);
    for (const SyllableVariant& variant : alternatives.variants) {
      const bool matches =
          alternatives.complete ? syllable == variant.text : syllable.starts_with(variant.text);
      if (matches) {
        cost += variant.cost;
        break;
      }
    }
    if (space == std::string_view::npos) {
      break;
    }
    key.remove_prefix(space + 1);
  }
  return cost;
}

} // namespace kestrune::core
