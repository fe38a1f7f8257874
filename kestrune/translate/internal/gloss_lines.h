// The line rules shared by the installed glossary TSV and the personal glossary file: each
// line trimmed, blank and "#" lines skipped, the word before the first TAB and up to two
// senses from the fields after it.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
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

// The first "|" of a field that no backslash escapes; npos when there is none.
inline std::size_t find_unescaped_bar(std::string_view field) {
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 1 < field.size()) {
      ++i;
    } else if (field[i] == '|') {
      return i;
    }
  }
  return std::string_view::npos;
}

// A written text with "\|" and "\\" turned back into "|" and "\"; every other backslash
// stands for itself.
inline std::string unescape_gloss_text(std::string_view written) {
  std::string text;
  text.reserve(written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '\\' && i + 1 < written.size() &&
        (written[i + 1] == '|' || written[i + 1] == '\\')) {
      ++i;
    }
    text += written[i];
  }
  return text;
}

// A text written so that unescape_gloss_text gives it back.
inline std::string escape_gloss_text(std::string_view text) {
  std::string written;
  written.reserve(text.size());
  for (const char c : text) {
    if (c == '|' || c == '\\') {
      written += '\\';
    }
    written += c;
  }
  return written;
}

// Calls `take(GlossLine&&)` for every line that is neither blank nor a comment, in order, and
// stops at the first call that returns false.
template <class F>
requires std::same_as < std::invoke_result_t<F&, GlossLine&&>,
bool > void for_each_gloss_line(std::string_view text, GlossSyntax syntax, F&& take) {
  for (const base::Line& line : base::Lines(text)) {
    const std::string_view trimmed = base::trim_white_space(line.text);
    if (trimmed.empty() || trimmed.front() == '#') {
      continue;
    }
    const std::size_t tab = trimmed.find('\t');
    GlossLine parsed{.number = line.number, .word = base::trim_white_space(trimmed.substr(0, tab))};
    if (tab != std::string_view::npos) {
      parsed.senses = parse_gloss_senses(trimmed.substr(tab + 1), syntax);
    }
    if (!take(std::move(parsed))) {
      return;
    }
  }
}

} // namespace kestrune::translate::internal
