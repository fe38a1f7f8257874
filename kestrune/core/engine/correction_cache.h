// The engine's single-entry cache of its latest spelling-correction decision: the typed text
// and the decision for it (a correction, or none). Repeated queries for unchanged letters
// (paging, polling, commits) reuse it.
#pragma once

#include <optional>
#include <string>

#include "kestrune/core/correction/spelling_correction.h"

namespace kestrune::core {

struct CorrectionDecision {
  std::string text;
  std::optional<Correction> correction;

  friend bool operator==(const CorrectionDecision&, const CorrectionDecision&) = default;
};

// Empty at start and after every change of the double-pinyin scheme.
using CorrectionCache = std::optional<CorrectionDecision>;

} // namespace kestrune::core
