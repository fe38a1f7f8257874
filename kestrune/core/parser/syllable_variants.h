// SyllableVariants: the spellings that one syllable position of a segmentation may match in the
// dictionaries, each with the cost the scoring charges for using it. The fuzzy expansion makes
// them (the syllable as read first, at cost 0); the segment ranking may add keyboard typos.
#pragma once

#include <string>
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

} // namespace kestrune::core
