/*
 * Decides which code points of a text may be shown, and applies that either as a test or as a
 * filter. The test refuses invalid UTF-8 and even tabs and line breaks; the filter repairs the
 * encoding first and keeps those three.
 */
#include "kestrune/predict/internal/reply_text.h"

#include "kestrune/base/text.h"

namespace kestrune::predict::internal {

bool is_unshown_code_point(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
    return true;
  }
  if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
    return true;
  }
  if (c >= 0xD800 && c <= 0xDFFF) {
    return true;
  }
  // The mask catches the last two code points of every plane: 0x1FFFF & 0xFFFE is 0xFFFE.
  return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

bool is_shown_text(std::string_view text, std::size_t max_chars) {
  if (!base::is_valid_utf8(text)) {
    return false;
  }
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    // The limit counts code points, not bytes.
    if (++count > max_chars || is_unshown_code_point(base::next_code_point(text, pos))) {
      return false;
    }
  }
  return true;
}

std::string without_unshown_characters(std::string_view text) {
  const std::string valid = base::decode_utf8_lossy(text);
  std::string kept;
  kept.reserve(valid.size());
  for (std::size_t pos = 0; pos < valid.size();) {
    const std::size_t start = pos;
    const char32_t c = base::next_code_point(valid, pos);
    if (c == U'\t' || c == U'\n' || c == U'\r' || !is_unshown_code_point(c)) {
      kept.append(valid, start, pos - start);
    }
  }
  return kept;
}

} // namespace kestrune::predict::internal
