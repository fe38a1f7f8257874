/*
 * Tests and rewrites typed keys without keeping any state. The character test depends on the
 * scheme, whose table is looked up on each call; the other functions work on their arguments
 * alone.
 */
#include "kestrune/core/composition/composition_keys.h"

#include <algorithm>

#include "kestrune/core/shuangpin/scheme_table.h"
#include "kestrune/core/shuangpin/shuangpin_scheme.h"

namespace kestrune::core {

std::string_view strip_mode_prefix(std::optional<char> question_key, std::string_view text) {
  if (question_key && !text.empty() && text.front() == *question_key) {
    return text.substr(1);
  }
  if (!text.empty() && text.front() == '?') {
    return text.substr(1);
  }
  return text;
}

bool has_non_pinyin_chars(std::string_view text, std::optional<char> expression_key,
                          std::optional<char> question_key, std::uint8_t scheme) {
  if (text.empty()) {
    return false;
  }
  const char first = text.front();
  if (first == '?' || (expression_key && first == *expression_key) ||
      (question_key && first == *question_key)) {
    return false;
  }
  bool semicolon_key = false;
  // Only numbers below kFullPinyin are cast to a double-pinyin scheme. When no table is found, ";"
  // counts as a non-pinyin character, as under full pinyin.
  if (scheme < kFullPinyin) {
    const SchemeTable* table = scheme_table(static_cast<ShuangpinScheme>(scheme));
    semicolon_key = table != nullptr && table->semicolon_key;
  }
  // Capitals and digits fail this test too, so the keys must already be in lower case to pass as
  // pinyin.
  return std::any_of(text.begin(), text.end(), [&](char c) {
    return !((c >= 'a' && c <= 'z') || c == '\'' || (semicolon_key && c == ';'));
  });
}

std::string keys_without_apostrophes(std::string_view text, std::size_t n) {
  // The cut comes before the removal, so `n` counts apostrophes: "ni'hao" with 4 is cut to "ni'h"
  // and gives "nih".
  std::string keys(text.substr(0, std::min(n, text.size())));
  std::erase(keys, '\'');
  return keys;
}

std::string join_pinyin_display(std::span<const std::string> syllables, std::string_view rest) {
  std::string display;
  for (std::size_t i = 0; i < syllables.size(); ++i) {
    if (i > 0) {
      display += '\'';
    }
    display += syllables[i];
  }
  if (!rest.empty()) {
    if (!display.empty()) {
      display += '\'';
    }
    display += rest;
  }
  return display;
}

} // namespace kestrune::core
