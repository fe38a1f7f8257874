// Arithmetic typed in expression mode: "1+2" offers 3, "(1+2)*3" offers 9.
//
//   evaluate_expression("7/2")   // "3.5"
//   evaluate_expression("1/0")   // nullopt
//
// The grammar, over bytes, with no white space anywhere:
//   sum     = product { ("+" | "-") product }
//   product = power { ("*" | "x" | "/") power }
//   power   = unary [ "^" power ]              (2^3^2 is 2^9)
//   unary   = { "+" } ( "-" unary | "(" sum ")" | number )   (-2^2 is (-2)^2)
//   number  = digits and "." with one "." at most and a digit at least (5. and .5 are numbers)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::core {

// Parentheses nested deeper than this make the text no expression, so hostile input cannot
// exhaust the stack.
inline constexpr std::size_t kMaxExpressionDepth = 64;

// The value of `text`, formatted by format_expression_value; nullopt when the text does not
// parse whole, divides by zero, nests too deep or its value is not finite.
std::optional<std::string> evaluate_expression(std::string_view text);

// A whole value below 1e15 in magnitude without a decimal point; any other value with ten
// decimal places, less its trailing zeros and point (1/3 gives 0.3333333333). Zero is written
// "0" whatever its sign.
std::string format_expression_value(double value);

} // namespace kestrune::core
