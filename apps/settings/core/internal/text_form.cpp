/*
 * Escapes strings byte by byte, so UTF-8 sequences pass through unchanged, and prints doubles in
 * as few digits as survive reading back. The two functions share no state.
 */
#include "apps/settings/core/internal/text_form.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kestrune::settings::internal {

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string number_text(double value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  char text[40];
  // Whole numbers are printed in full here because the loop below would stop for 220 at two
  // digits, with "2.2e+02".
  if (std::abs(value) < 1e15 && value == std::trunc(value)) {
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  // The shortest text that reads back as the same value.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    if (std::strtod(text, nullptr) == value) {
      break;
    }
  }
  return text;
}

} // namespace kestrune::settings::internal
