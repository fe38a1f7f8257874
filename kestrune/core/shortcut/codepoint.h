// Code-point entry in question mode: the hexadecimal code of a character becomes the
// character. A leading "+" marks a code made of letters only, which could otherwise be pinyin.
//
//   codepoint_char("4e00")    // "一"
//   codepoint_char("+abcd")   // "\uABCD"
//   codepoint_char("abcd")    // nullopt: letters only, without the "+"
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::core {

// The character of 1 to 6 hexadecimal digits (either case), after an optional "+"; without
// the "+" the digits must include one of 0-9. Nothing for a surrogate, a value past U+10FFFF
// or a control character (below U+0020, U+007F to U+009F).
std::optional<std::string> codepoint_char(std::string_view text);

} // namespace kestrune::core
