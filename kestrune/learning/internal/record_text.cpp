/*
 * Checks, splits and quotes text: the first two serve tab-separated rows, the last makes control
 * characters visible in log fields.
 */
#include "kestrune/learning/internal/record_text.h"

#include <cstdio>

#include "kestrune/base/text.h"

namespace kestrune::learning::internal {

bool is_recordable(std::string_view text) {
  if (text.find_first_of("\t\r\n") != std::string_view::npos) {
    return false;
  }
  // Invalid UTF-8 is never trimmed, so it counts as content here too.
  return !base::trim_white_space(text).empty();
}


std::vector<std::string_view> split_tabs(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t tab = text.find('\t');
    // Without a further TAB, substr takes the whole rest. Two TABs between a and b give a, an
    // empty piece and b, and an empty text gives one empty piece. The pieces point into the
    // caller's text.
    pieces.push_back(text.substr(0, tab));
    if (tab == std::string_view::npos) {
      return pieces;
    }
    text.remove_prefix(tab + 1);
  }
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\n':
      out += "\\n";
      break;
    default:
      if (static_cast<unsigned char>(c) < 0x20) {
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
        out += escaped;
      } else {
        out += c;
      }
    }
  }
  out += '"';
  return out;
}

} // namespace kestrune::learning::internal
