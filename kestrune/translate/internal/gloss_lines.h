// The line rules shared by the installed glossary TSV and the personal glossary file: each
// line trimmed, blank and "#" lines skipped, the word before the first TAB and up to two
// senses from the fields after it.
#pragma once

#include <concepts>
#include <cstddef>
#include <string_view>
#include <vector>

#include "kestrune/base/lines.h"
#include "kestrune/base/text.h"
#include "kestrune/core/candidate/translation.h"
#include "kestrune/translate/glossary.h"

namespace kestrune::translate::internal {

struct GlossLine {
  std::size_t number = 0; // 1-based, over every line
  std::string_view word;  // trimmed; empty for a line that has none
  std::vector<core::Sense> senses;
};

// Calls `take(GlossLine&&)` for every line that is neither blank nor a comment, in order, and
// stops at the first call that returns false.
template <class F>
requires std::same_as < std::invoke_result_t<F&, GlossLine&&>,
bool > void for_each_gloss_line(std::string_view text, F&& take) {
  for (const base::Line& line : base::Lines(text)) {
    const std::string_view trimmed = base::trim_white_space(line.text);
    if (trimmed.empty() || trimmed.front() == '#') {
      continue;
    }
    const std::size_t tab = trimmed.find('\t');
    GlossLine parsed{.number = line.number, .word = base::trim_white_space(trimmed.substr(0, tab))};
    if (tab != std::string_view::npos) {
      parsed.senses = parse_gloss_senses(trimmed.substr(tab + 1));
    }
    if (!take(std::move(parsed))) {
      return;
    }
  }
}

} // namespace kestrune::translate::internal
