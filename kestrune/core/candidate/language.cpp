/*
 * Turns languages into names and codes, reads one from setting text, and picks the language a
 * selected text is translated into. That choice first makes the text valid UTF-8, then walks it
 * once by code point, and three range tests sort each one as kana, Han or Latin; a code point
 * outside all three counts for nothing. One kana settles the answer at once, otherwise the two
 * counts decide.
 */
#include "kestrune/core/candidate/language.h"

#include "kestrune/base/text.h"

namespace kestrune::core {
namespace {


bool is_kana(char32_t cp) {
  return (cp >= 0x3041 && cp <= 0x30FF) || (cp >= 0x31F0 && cp <= 0x31FF) ||
         (cp >= 0xFF66 && cp <= 0xFF9F);
}

bool is_han(char32_t cp) {
  // 々 (U+3005) and 〇 (U+3007) are named singly because they lie outside the ideograph blocks
  // tested before them.
  return (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x20000 && cp <= 0x323AF) || cp == 0x3005 ||
         cp == 0x3007;
}

bool is_latin(char32_t cp) {
  if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z')) {
    return true;
  }
  // Every code point from U+00C0 to U+024F is alphabetic except the multiplication and
  // division signs.
  return cp >= 0xC0 && cp <= 0x24F && cp != 0xD7 && cp != 0xF7;
}

} // namespace

std::string_view language_name(Language language) {
  switch (language) {
  case Language::Chinese:
    return "Chinese";
  case Language::English:
    return "English";
  case Language::Japanese:
    return "Japanese";
  }
  // Reached only by a value outside the enumeration, such as one cast from a number; language_code
  // falls back to the same language.
  return "English";
}

std::string_view language_code(Language language) {
  switch (language) {
  case Language::Chinese:
    return "zh";
  case Language::English:
    return "en";
  case Language::Japanese:
    return "ja";
  }
  return "en";
}

std::expected<Language, std::string> parse_learning_language(std::string_view text) {
  std::string normalised = base::ascii_lower(base::trim_white_space(text));
  if (normalised == "zh" || normalised == "zh-cn" || normalised == "chinese") {
    return Language::Chinese;
  }
  if (normalised == "en" || normalised == "english") {
    return Language::English;
  }
  if (normalised == "ja" || normalised == "jp" || normalised == "japanese") {
    return Language::Japanese;
  }
  return std::unexpected(std::move(normalised));
}

Language translation_target_language(std::string_view text, Language learning) {
  // Selected text comes from the client; never walk invalid UTF-8 as if it were valid.
  std::string repaired;
  if (!base::is_valid_utf8(text)) {
    repaired = base::decode_utf8_lossy(text);
    // `text` now views `repaired`, which is declared outside this block so that it outlives the
    // loop below.
    text = repaired;
  }
  std::size_t han = 0;
  std::size_t latin = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = base::next_code_point(text, pos);
    if (is_kana(cp)) {
      return Language::Chinese;
    }
    han += is_han(cp) ? 1 : 0;
    latin += is_latin(cp) ? 1 : 0;
  }
  // A tie gives Chinese, and so does a text of digits or punctuation alone (0 against 0): 手机ok
  // counts 2 and 2 and gives Chinese, 手机k counts 1 and 2 and goes on to the learning language.
  if (latin >= han) {
    return Language::Chinese;
  }
  return learning == Language::Chinese ? Language::English : learning;
}

} // namespace kestrune::core
