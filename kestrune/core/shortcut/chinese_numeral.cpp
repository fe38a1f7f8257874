#include "kestrune/core/shortcut/chinese_numeral.h"

#include <algorithm>
#include <cstddef>

namespace kestrune::core {
namespace {

constexpr std::string_view kWan = "万";
constexpr std::string_view kYi = "亿";

bool all_ascii_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool all_zeros(std::string_view digits) {
  return digits.find_first_not_of('0') == std::string_view::npos;
}

std::size_t digit_at(std::string_view digits, std::size_t i) {
  return static_cast<std::size_t>(digits[i] - '0');
}

// One group of one to four digits; a gap of zeros inside it is read as one 零, zeros before
// the first digit or after the last one as nothing.
void append_group(std::string& out, std::string_view group, const NumeralStyle& style) {
  bool written = false;
  bool gap = false;
  for (std::size_t i = 0; i < group.size(); ++i) {
    const std::size_t digit = digit_at(group, i);
    if (digit == 0) {
      gap = written;
      continue;
    }
    if (gap) {
      out += style.digits[0];
      gap = false;
    }
    out += style.digits[digit];
    out += style.units[group.size() - 1 - i];
    written = true;
  }
}

std::size_t group_value(std::string_view group) {
  std::size_t value = 0;
  for (std::size_t i = 0; i < group.size(); ++i) {
    value = value * 10 + digit_at(group, i);
  }
  return value;
}

// At most eight ASCII digits (checked by the caller): a higher group followed by 万, then a
// lower one.
void numeral_groups(std::string& out, std::string_view digits, const NumeralStyle& style) {
  const std::size_t split = digits.size() > 4 ? digits.size() - 4 : 0;
  const std::string_view groups[] = {digits.substr(0, split), digits.substr(split)};
  const std::string_view marks[] = {kWan, ""};
  bool written = false;
  bool previous_all_zero = false;
  for (std::size_t g = 0; g < 2; ++g) {
    const std::string_view group = groups[g];
    if (group.empty()) {
      continue;
    }
    if (all_zeros(group)) {
      previous_all_zero = true;
      continue;
    }
    if (written && (previous_all_zero || group_value(group) < 1000)) {
      out += style.digits[0];
    }
    append_group(out, group, style);
    out += marks[g];
    written = true;
    previous_all_zero = false;
  }
}

// Any number of ASCII digits (checked by the caller): the part above each run of eight digits is
// followed by 亿, so the leftmost chunk holds one to eight digits and every later one eight.
void numeral_with_yi(std::string& out, std::string_view digits, const NumeralStyle& style) {
  if (digits.size() <= 8) {
    numeral_groups(out, digits, style);
    return;
  }
  const std::size_t head = (digits.size() - 1) % 8 + 1;
  numeral_groups(out, digits.substr(0, head), style);
  for (std::size_t start = head; start < digits.size(); start += 8) {
    out += kYi;
    const std::string_view chunk = digits.substr(start, 8);
    const std::size_t zeros = std::min(chunk.find_first_not_of('0'), chunk.size());
    if (zeros == chunk.size()) {
      continue;
    }
    if (zeros > 0) {
      out += style.digits[0];
    }
    numeral_groups(out, chunk.substr(zeros), style);
  }
}

} // namespace

std::string to_chinese_numeral(std::string_view digits, const NumeralStyle& style) {
  if (digits.empty() || !all_ascii_digits(digits)) {
    return std::string(digits);
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) {
    return std::string(style.digits[0]);
  }
  const std::string_view significant = digits.substr(first);
  if (significant.size() > 16) {
    return std::string(significant);
  }
  std::string numeral;
  numeral_with_yi(numeral, significant, style);
  if (style.drop_leading_one) {
    const std::string_view one = style.digits[1];
    const std::string_view ten = style.units[1];
    if (numeral.starts_with(one) && std::string_view(numeral).substr(one.size()).starts_with(ten)) {
      numeral.erase(0, one.size());
    }
  }
  return numeral;
}

} // namespace kestrune::core
