#include "kestrune/core/correction/spelling_correction.h"

#include <algorithm>

namespace kestrune::core {

namespace {

constexpr std::size_t kShortestCorrected = 4;
constexpr std::size_t kLongestCorrected = 24;

bool all_complete(const Segmentation& segmentation) {
  return std::all_of(segmentation.begin(), segmentation.end(),
                     [](const PinyinSyllable& s) { return s.complete; });
}

std::vector<Correction> corrections_from(std::string_view text, bool transpositions_only) {
  std::vector<Correction> corrections;
  if (!is_correctable_spelling(text)) {
    return corrections;
  }
  for (Edit& edit : edit_variants(text)) {
    if (transpositions_only && edit.kind != EditKind::Transpose) {
      continue;
    }
    // The cheap test first: most edits do not divide into syllables at all.
    if (!splits_into_syllables(edit.text)) {
      continue;
    }
    auto parsed = parse_pinyin(edit.text);
    if (!parsed) {
      continue;
    }
    const auto reading = std::find_if(parsed->begin(), parsed->end(), all_complete);
    if (reading == parsed->end()) {
      continue;
    }
    Correction correction;
    correction.typed = std::string(text);
    correction.corrected = std::move(edit.text);
    correction.syllables = std::move(*reading);
    edit.text.clear();
    correction.edit = std::move(edit);
    corrections.push_back(std::move(correction));
  }
  return corrections;
}

} // namespace

bool is_correctable_spelling(std::string_view text) {
  return text.size() >= kShortestCorrected && text.size() <= kLongestCorrected &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::vector<Correction> spelling_corrections(std::string_view text) {
  return corrections_from(text, false);
}

std::vector<Correction> transposition_corrections(std::string_view text) {
  return corrections_from(text, true);
}

std::optional<CorrectionTypo> typo_pair(const Correction& correction) {
  const std::size_t probe = typo_probe_position(correction.edit);
  if (probe >= correction.corrected.size()) {
    return std::nullopt;
  }
  std::size_t start = 0;
  for (const PinyinSyllable& syllable : correction.syllables) {
    const std::size_t end = start + syllable.text.size();
    if (probe < end) {
      const std::size_t typed_start = typed_position(correction.edit, start);
      const std::size_t typed_end = typed_position(correction.edit, end);
      if (typed_start >= typed_end || typed_end > correction.typed.size()) {
        return std::nullopt;
      }
      std::string typed = correction.typed.substr(typed_start, typed_end - typed_start);
      if (typed == syllable.text) {
        return std::nullopt;
      }
      return CorrectionTypo{std::move(typed), syllable.text};
    }
    start = end;
  }
  return std::nullopt;
}

std::vector<PreeditSegment> correction_preedit(const Correction& correction) {
  std::string joined;
  for (const PinyinSyllable& syllable : correction.syllables) {
    if (!joined.empty()) {
      joined += '\'';
    }
    joined += syllable.text;
  }
  const std::optional<TypedSpan> span = edit_typed_span(correction.edit);
  if (!span) {
    return {{std::move(joined), SegmentKind::Typed}};
  }
  // The byte offset of the letter with the span's index among the letters, apostrophes aside.
  std::size_t offset = joined.size();
  for (std::size_t i = 0, letters = 0; i < joined.size(); ++i) {
    if (joined[i] == '\'') {
      continue;
    }
    if (letters == span->position) {
      offset = i;
      break;
    }
    ++letters;
  }
  std::vector<PreeditSegment> segments;
  if (offset > 0) {
    segments.push_back({joined.substr(0, offset), SegmentKind::Typed});
  }
  segments.push_back({span->typed, SegmentKind::Corrected});
  if (offset < joined.size()) {
    segments.push_back({joined.substr(offset), SegmentKind::Typed});
  }
  return segments;
}

} // namespace kestrune::core
