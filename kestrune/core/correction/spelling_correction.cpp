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

// The correction that `edit` of `text` makes, when its result divides into complete syllables
// and has a reading of complete syllables among its ranked segmentations.
std::optional<Correction> correction_by(std::string_view text, Edit& edit) {
  // The cheap test first: most edits do not divide into syllables at all.
  if (!splits_into_syllables(edit.text)) {
    return std::nullopt;
  }
  auto parsed = parse_pinyin(edit.text);
  if (!parsed) {
    return std::nullopt;
  }
  const auto reading = std::find_if(parsed->begin(), parsed->end(), all_complete);
  if (reading == parsed->end()) {
    return std::nullopt;
  }
  Correction correction;
  correction.typed = std::string(text);
  correction.corrected = std::move(edit.text);
  correction.syllables = std::move(*reading);
  edit.text.clear();
  correction.edit = std::move(edit);
  return correction;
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
    if (std::optional<Correction> correction = correction_by(text, edit)) {
      corrections.push_back(std::move(*correction));
    }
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

std::vector<std::size_t> doubled_vowels(const Segmentation& reading) {
  std::vector<std::size_t> positions;
  std::size_t start = reading.empty() ? 0 : reading.front().text.size();
  for (std::size_t i = 1; i + 1 < reading.size(); ++i) {
    const std::string& before = reading[i - 1].text;
    const std::string& lone = reading[i].text;
    if (lone.size() == 1 && (lone[0] == 'a' || lone[0] == 'o' || lone[0] == 'e') &&
        !before.empty() && before.back() == lone[0]) {
      positions.push_back(start);
    }
    start += lone.size();
  }
  return positions;
}

bool doubles_a_vowel(const Segmentation& reading) {
  return !doubled_vowels(reading).empty();
}

std::vector<Correction> doubled_vowel_corrections(std::string_view text,
                                                  const Segmentation& reading) {
  std::vector<Correction> corrections;
  if (!is_correctable_spelling(text)) {
    return corrections;
  }
  for (const std::size_t position : doubled_vowels(reading)) {
    if (position >= text.size()) {
      continue;
    }
    std::string edited(text);
    edited.erase(position, 1);
    Edit edit{EditKind::Delete, std::string(1, text[position]), position, std::move(edited)};
    if (std::optional<Correction> correction = correction_by(text, edit)) {
      corrections.push_back(std::move(*correction));
    }
  }
  return corrections;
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

namespace {

// The byte offset in `joined` (syllables joined with "'") of the letter with index `letter`
// among its letters, apostrophes aside; the end when there is none.
std::size_t letter_offset(std::string_view joined, std::size_t letter) {
  for (std::size_t i = 0, letters = 0; i < joined.size(); ++i) {
    if (joined[i] == '\'') {
      continue;
    }
    if (letters == letter) {
      return i;
    }
    ++letters;
  }
  return joined.size();
}

// `joined` without the letter at byte `offset`, and without an apostrophe that it leaves at
// an end or beside another.
std::string without_letter(std::string_view joined, std::size_t offset) {
  std::string text(joined.substr(0, offset));
  std::string_view rest = joined.substr(std::min(offset + 1, joined.size()));
  if (!rest.empty() && rest.front() == '\'' && (text.empty() || text.back() == '\'')) {
    rest.remove_prefix(1);
  }
  text += rest;
  if (!text.empty() && text.back() == '\'') {
    text.pop_back();
  }
  return text;
}

} // namespace

std::vector<PreeditSegment> correction_preedit(const Correction& correction) {
  std::string joined;
  for (const PinyinSyllable& syllable : correction.syllables) {
    if (!joined.empty()) {
      joined += '\'';
    }
    joined += syllable.text;
  }
  // Typed segments hold only letters that were typed where they stand: a letter that the
  // correction puts in (by insertion, or in place of a replaced one) is not shown, since the
  // preedit has no kind for it; the candidates show the letters as read.
  const std::optional<TypedSpan> span = edit_typed_span(correction.edit);
  if (!span) {
    const std::size_t inserted = letter_offset(joined, correction.edit.position);
    return {{without_letter(joined, inserted), SegmentKind::Typed}};
  }
  const std::size_t offset = letter_offset(joined, span->position);
  std::string rest = joined.substr(offset);
  if (correction.edit.kind == EditKind::Substitute && !rest.empty()) {
    rest = without_letter(rest, 0);
  }
  std::vector<PreeditSegment> segments;
  if (offset > 0) {
    segments.push_back({joined.substr(0, offset), SegmentKind::Typed});
  }
  segments.push_back({span->typed, SegmentKind::Corrected});
  if (!rest.empty()) {
    segments.push_back({std::move(rest), SegmentKind::Typed});
  }
  return segments;
}

} // namespace kestrune::core
