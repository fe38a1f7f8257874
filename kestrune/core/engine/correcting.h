// The engine's spelling-correction decision: whether typed full-pinyin letters are better read
// as one single edit away, scored by the best whole sentence of each reading. The decision for
// the latest letters is cached in the engine, so paging, polling and commits reuse it.
//
//   if (auto correction = correct_spelling(engine, "zhogn")) ...   // zhong
#pragma once

#include <optional>
#include <string_view>

#include "kestrune/core/correction/spelling_correction.h"

namespace kestrune::core {

class Engine;

// None under a double-pinyin scheme (the cache is then left alone), for letters that read well
// as typed, that the user once committed raw or that spell an English word, and when no edit
// scores better than the letters as typed.
std::optional<Correction> correct_spelling(const Engine& engine, std::string_view text);

// What a correction scores against other readings of the typed letters: the best sentence of
// the corrected syllables less the correction penalty, which the user's confirmations of the same
// slip relieve; none when that sentence has a gap.
std::optional<double> correction_score(const Engine& engine, const Correction& correction);

} // namespace kestrune::core
