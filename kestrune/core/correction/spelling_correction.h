// Spelling corrections: the single edits that turn typed letters into complete syllables, as
// Correction records, with what a commit learns from one (`typo_pair`) and how the preedit
// shows one (`correction_preedit`). Choosing the one correction to apply, by scoring these
// against the letters as typed, is the engine's decision and lives with it.
//
//   for (const Correction& c : spelling_corrections("zhogn")) ...   // zhong (g and n swapped)
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/core/correction/edit.h"
#include "kestrune/core/correction/preedit_segment.h"
#include "kestrune/core/parser/pinyin_parser.h"

namespace kestrune::core {

struct Correction {
  std::string typed;
  std::string corrected;
  // `corrected` cut into complete syllables.
  Segmentation syllables;
  // The edit that turned `typed` into `corrected`, without its `text` (that is `corrected`).
  Edit edit;

  friend bool operator==(const Correction&, const Correction&) = default;
};

// Only texts of 4 to 24 letters a-z are ever corrected.
bool is_correctable_spelling(std::string_view text);

// One Correction per edit of `edit_variants` (in that order) whose result divides into complete
// syllables and has a reading of complete syllables among its ranked segmentations. Empty
// unless `is_correctable_spelling`.
std::vector<Correction> spelling_corrections(std::string_view text);

// The same, from the transpositions only.
std::vector<Correction> transposition_corrections(std::string_view text);

// Whether `reading` of some letters has a lone a, o or e between two syllables that repeats
// the last letter of the syllable before it (ke'e'yi, suo'o'yi, wo'o'men): a key struck twice
// far more often than a word of that shape.
bool doubles_a_vowel(const Segmentation& reading);

// The index of each lone vowel that `doubles_a_vowel` finds, in the letters of `reading` joined.
std::vector<std::size_t> doubled_vowels(const Segmentation& reading);

// The corrections that take such a repeated letter out of `text` as `reading` cuts it
// (keeyi to keyi), in the form and order of `spelling_corrections`.
std::vector<Correction> doubled_vowel_corrections(std::string_view text,
                                                  const Segmentation& reading);

// The typo a correction stands for: the typed letters of the syllable the edit touched, and
// that syllable.
struct CorrectionTypo {
  std::string typed;
  std::string intended;

  friend bool operator==(const CorrectionTypo&, const CorrectionTypo&) = default;
};

// None when the edit's syllable cannot be found or reads the same as typed.
std::optional<CorrectionTypo> typo_pair(const Correction& correction);

// The corrected syllables joined with "'", cut around the changed letters: Typed before, the
// typed characters the edit changed as Corrected, Typed after. A letter the edit puts in (in
// place of a replaced one, or inserted) was never typed and is left out, so that every Typed
// letter is one the user typed: zjongguo shows z, struck j, ong'guo; nhao shows n'hao.
std::vector<PreeditSegment> correction_preedit(const Correction& correction);

} // namespace kestrune::core
