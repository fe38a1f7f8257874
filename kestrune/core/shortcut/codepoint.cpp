/*
 * Folds the typed hexadecimal digits of a character code into one number and returns that
 * character as UTF-8 text. Form is checked while reading, meaning only afterwards: the range tests
 * need the finished value.
 */
#include "kestrune/core/shortcut/codepoint.h"

#include <cstddef>

#include "kestrune/base/text.h"

namespace kestrune::core {
namespace {

std::optional<char32_t> hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return static_cast<char32_t>(c - '0');
  }
  if (c >= 'a' && c <= 'f') {
    return static_cast<char32_t>(c - 'a' + 10);
  }
  if (c >= 'A' && c <= 'F') {
    return static_cast<char32_t>(c - 'A' + 10);
  }
  return std::nullopt;
}

} // namespace

std::optional<std::string> codepoint_char(std::string_view text) {
  const bool plus = text.starts_with('+');
  const std::string_view hex = plus ? text.substr(1) : text;
  // Six digits at most keep the value at or below 0xFFFFFF, so the multiplication by 16 in the
  // loop cannot overflow char32_t.
  if (hex.empty() || hex.size() > 6) {
    return std::nullopt;
  }
  char32_t value = 0;
  bool decimal_digit = false;
  for (const char c : hex) {
    const std::optional<char32_t> digit = hex_value(c);
    if (!digit) {
      return std::nullopt;
    }
    decimal_digit = decimal_digit || *digit < 10;
    value = value * 16 + *digit;
  }
  if (!plus && !decimal_digit) {
    return std::nullopt;
  }
  const bool scalar = value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
  const bool control = value < 0x20 || (value >= 0x7F && value <= 0x9F);
  // Tested before encoding, since a surrogate or a value past 0x10FFFF has no valid UTF-8 form.
  if (!scalar || control) {
    return std::nullopt;
  }
  return base::to_utf8(value);
}

} // namespace kestrune::core
