/*
 * Counts the Han characters and English words of one committed text in a single pass over its code
 * points. Letters, apostrophes and hyphens extend a run, and any other character or the end of the
 * text closes it, adding a word only if it held a letter: "don't - stop" gives 2.
 */
#include "kestrune/core/engine/components/usage_counts.h"

#include "kestrune/base/text.h"

namespace kestrune::core {

namespace {

bool is_counted_han(char32_t cp) {
  return (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x20000 && cp <= 0x323AF);
}

bool is_ascii_letter(char32_t cp) {
  return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
}

} // namespace

UsageCounts text_usage_counts(std::string_view text) {
  // Committed texts are valid UTF-8; anything else is read the way the log would show it.
  std::string repaired;
  // The repaired copy is declared outside this block because text goes on viewing it throughout
  // the loop.
  if (!base::is_valid_utf8(text)) {
    repaired = base::decode_utf8_lossy(text);
    text = repaired;
  }
  UsageCounts counts{.commits = 1};
  bool in_run = false;
  bool run_has_letter = false;
  auto end_run = [&] {
    if (in_run && run_has_letter) {
      ++counts.en_words;
    }
    in_run = false;
    run_has_letter = false;
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = base::next_code_point(text, pos);
    if (is_counted_han(cp)) {
      ++counts.hanzi;
    }
    if (is_ascii_letter(cp) || cp == '\'' || cp == '-') {
      in_run = true;
      run_has_letter = run_has_letter || is_ascii_letter(cp);
    } else {
      end_run();
    }
  }
  end_run();
  return counts;
}

} // namespace kestrune::core
