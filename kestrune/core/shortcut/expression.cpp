/*
 * Evaluates a typed arithmetic text in one pass and formats the result. Each level of the grammar
 * has a method that calls the next tighter one, from sum down to number, and a parenthesis leads
 * from unary back to sum. The methods share one read position that only moves forward, and an
 * empty optional from one of them ends the whole parse. Infinity and NaN pass through the
 * arithmetic like other values and are refused only before formatting.
 */
#include "kestrune/core/shortcut/expression.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>
#include <vector>

namespace kestrune::core {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Recursive descent over the bytes of one text. Only parentheses recurse; signs and powers
// are read in loops, so the depth limit bounds the stack whatever the text holds.
class ExpressionParser {
public:
  explicit ExpressionParser(std::string_view text) : text_(text) {}

  std::optional<double> parse_whole() {
    const std::optional<double> value = sum();
    // Text left over means failure, not the value of the front part: "1+2)" stops at the ")" and
    // gives nothing.
    if (!value || pos_ != text_.size()) {
      return std::nullopt;
    }
    return value;
  }

private:
  bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  bool eat(char c) {
    if (!at(c)) {
      return false;
    }
    ++pos_;
    return true;
  }

  std::optional<double> sum() {
    std::optional<double> left = product();
    while (left && (at('+') || at('-'))) {
      const char op = text_[pos_++];
      const std::optional<double> right = product();
      if (!right) {
        return std::nullopt;
      }
      *left = op == '+' ? *left + *right : *left - *right;
    }
    return left;
  }

  std::optional<double> product() {
    std::optional<double> left = power();
    while (left && (at('*') || at('x') || at('/'))) {
      const char op = text_[pos_++];
      const std::optional<double> right = power();
      // The computed divisor is tested, so 1/(2-2) is refused like 1/0, and a negative zero
      // compares equal to 0.0 too.
      if (!right || (op == '/' && *right == 0.0)) {
        return std::nullopt;
      }
      *left = op == '/' ? *left / *right : *left * *right;
    }
    return left;
  }

  // '^' groups to the right: the operands are collected, then folded from the last one.
  std::optional<double> power() {
    const std::optional<double> base = unary();
    if (!base || !eat('^')) {
      return base;
    }
    std::vector<double> operands{*base};
    do {
      const std::optional<double> operand = unary();
      if (!operand) {
        return std::nullopt;
      }
      operands.push_back(*operand);
    } while (eat('^'));
    double value = operands.back();
    // For 2^3^2 the operands are 2, 3, 2: the value starts as the last 2, becomes 3^2 = 9, then
    // 2^9 = 512.
    for (std::size_t i = operands.size() - 1; i-- > 0;) {
      value = std::pow(operands[i], value);
    }
    return value;
  }

  // Any mix of '+' and '-' signs before a parenthesis or a number; each '-' negates.
  std::optional<double> unary() {
    bool negate = false;
    while (at('+') || at('-')) {
      negate ^= text_[pos_++] == '-';
    }
    std::optional<double> value;
    if (eat('(')) {
      // Checked before recursing: 64 open parentheses are accepted and the 65th ends the parse.
      if (depth_ == kMaxExpressionDepth) {
        return std::nullopt;
      }
      ++depth_;
      value = sum();
      --depth_;
      if (!value || !eat(')')) {
        return std::nullopt;
      }
    } else {
      value = number();
    }
    if (value && negate) {
      *value = -*value;
    }
    return value;
  }

  std::optional<double> number() {
    const std::size_t start = pos_;
    std::size_t dots = 0;
    std::size_t digits = 0;
    while (pos_ < text_.size() && (is_digit(text_[pos_]) || text_[pos_] == '.')) {
      (text_[pos_] == '.' ? dots : digits) += 1;
      ++pos_;
    }
    // Refuses a lone "." and "1.2.3", and also an operand that is absent, as after the "+" in
    // "1+".
    if (digits == 0 || dots > 1) {
      return std::nullopt;
    }
    const std::string_view literal = text_.substr(start, pos_ - start);
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (error == std::errc::result_out_of_range) {
      // Too large or too small for a double: rounding gives infinity or zero.
      const std::string_view whole = literal.substr(0, literal.find('.'));
      // from_chars leaves the value untouched when out of range, so the direction is read from the
      // literal: a non-zero digit before the point means too large, otherwise too small.
      const bool large = whole.find_first_not_of('0') != std::string_view::npos;
      return large ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (error != std::errc() || end != literal.data() + literal.size()) {
      return std::nullopt;
    }
    return value;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
};

} // namespace

std::optional<std::string> evaluate_expression(std::string_view text) {
  const std::optional<double> value = ExpressionParser(text).parse_whole();
  if (!value || !std::isfinite(*value)) {
    return std::nullopt;
  }
  return format_expression_value(*value);
}

std::string format_expression_value(double value) {
  if (value == 0.0) {
    return "0";
  }
  // The bound keeps the cast within int64_t and lies below 2^53, up to which a double holds each
  // whole number exactly.
  if (std::fabs(value) < 1e15 && std::trunc(value) == value) {
    return std::to_string(static_cast<std::int64_t>(value));
  }
  // The largest finite double has 309 digits before the point.
  char buffer[400];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 10);
  if (error != std::errc()) {
    return "";
  }
  std::string text(buffer, end);
  // "3.5000000000" becomes "3.5". For a large whole value the search stops at the point, so zeros
  // before it are kept and only the point is left to remove.
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') {
      text.pop_back();
    }
  }
  // A tiny negative value such as -1e-12 is rounded to "-0.0000000000" and trimmed to "-0".
  if (text == "-0") {
    return "0";
  }
  return text;
}

} // namespace kestrune::core
