/*
 * Lower-cases UTF-8 text, with a short path for pure ASCII. Other text is repaired if invalid,
 * decoded into a vector of code points, mapped one by one and encoded again. Decoding everything
 * first is what lets the sigma rule look at the neighbours on both sides. The mappings and
 * character classes come from tables whose binary searches need them sorted by code point.
 */
#include "kestrune/translate/internal/lowercase.h"

#include <algorithm>
#include <span>
#include <vector>

#include "kestrune/base/text.h"
#include "kestrune/translate/internal/lowercase_tables.h"

namespace kestrune::translate::internal {
namespace {

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;

bool in_ranges(std::span<const CodePointRange> ranges, char32_t cp) {
  // Finds the first range that starts after cp, so only the range before it can hold cp. With
  // ranges 10-20 and 30-40, 25 leads back to 10-20 and fails on its last value, which is
  // inclusive.
  const auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                                   [](char32_t c, const CodePointRange& r) { return c < r.first; });
  return it != ranges.begin() && cp <= std::prev(it)->last;
}

bool is_case_ignorable(char32_t cp) {
  return in_ranges({kCaseIgnorableRanges, kCaseIgnorableRangesCount}, cp);
}

bool is_cased(char32_t cp) {
  return in_ranges({kCasedRanges, kCasedRangesCount}, cp);
}

// One-to-one mappings are tried first, then the mappings to longer text; a code point in neither
// table is copied unchanged.
void append_lower(std::string& out, char32_t cp) {
  const std::span<const LowerMapping> mappings(kLowerMappings, kLowerMappingCount);
  const auto it = std::lower_bound(mappings.begin(), mappings.end(), cp,
                                   [](const LowerMapping& m, char32_t c) { return m.from < c; });
  if (it != mappings.end() && it->from == cp) {
    base::append_utf8(out, it->to);
    return;
  }
  for (std::size_t i = 0; i < kLowerExpansionCount; ++i) {
    if (kLowerExpansions[i].from == cp) {
      out += kLowerExpansions[i].to;
      return;
    }
  }
  base::append_utf8(out, cp);
}

// Σ is final when a cased character precedes it and none follows, case-ignorable characters
// skipped on both sides.
bool is_final_sigma(std::span<const char32_t> cps, std::size_t at) {
  std::size_t j = at;
  while (j > 0 && is_case_ignorable(cps[j - 1])) {
    --j;
  }
  // In "ΣΑΣ" the first Σ has nothing before it and becomes σ, while the last follows a cased
  // letter and becomes ς.
  if (j == 0 || !is_cased(cps[j - 1])) {
    return false;
  }
  std::size_t k = at + 1;
  while (k < cps.size() && is_case_ignorable(cps[k])) {
    ++k;
  }
  return k == cps.size() || !is_cased(cps[k]);
}

} // namespace

std::string full_lowercase(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
    return out;
  }
  // Declared outside the branch because text may view it for the rest of the function.
  std::string repaired;
  if (!base::is_valid_utf8(text)) {
    repaired = base::decode_utf8_lossy(text);
    text = repaired;
  }
  std::vector<char32_t> cps;
  cps.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    cps.push_back(base::next_code_point(text, pos));
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    // Sigma is handled here because append_lower sees a single code point and no context.
    if (cps[i] == kCapitalSigma) {
      base::append_utf8(out, is_final_sigma(cps, i) ? kFinalSigma : kSmallSigma);
    } else {
      append_lower(out, cps[i]);
    }
  }
  return out;
}

} // namespace kestrune::translate::internal
