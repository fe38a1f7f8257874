#include "apps/settings/core/usage_format.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

namespace kestrune::settings {

std::string group_thousands(std::uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      out += ',';
    }
    out += digits[i];
  }
  return out;
}

std::string format_one_decimal(double value) {
  if (!std::isfinite(value)) {
    return std::isnan(value) ? "NaN" : value > 0 ? "inf" : "-inf";
  }
  // The shortest decimal text that reads back as the value, in fixed notation: the number as
  // a person would write it, so 1.15 is a tie although its binary value lies just below.
  char buffer[400];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, std::abs(value), std::chars_format::fixed);
  if (written.ec != std::errc()) {
    return "0";
  }
  const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
  const std::size_t point = text.find('.');
  // The digits up to the first decimal, as one whole number of tenths.
  std::string tenths(text.substr(0, point));
  tenths += point == std::string_view::npos ? '0' : text[point + 1];
  const bool round_up =
      point != std::string_view::npos && point + 2 < text.size() && text[point + 2] >= '5';
  if (round_up) {
    std::size_t i = tenths.size();
    while (i > 0 && tenths[i - 1] == '9') {
      tenths[--i] = '0';
    }
    if (i == 0) {
      std::string carried(1, '1');
      carried += tenths;
      tenths = std::move(carried);
    } else {
      ++tenths[i - 1];
    }
  }
  std::string out(1, '0');
  if (tenths.size() > 1) {
    out.assign(tenths, 0, tenths.size() - 1);
  }
  if (tenths.back() != '0') {
    out += '.';
    out += tenths.back();
  }
  if (std::signbit(value) && out != "0") {
    std::string negative(1, '-');
    negative += out;
    return negative;
  }
  return out;
}

std::string format_char_count(std::uint64_t count) {
  if (count < 10000) {
    return group_thousands(count) + " 字";
  }
  if (count < 100000000) {
    return format_one_decimal(static_cast<double>(count) / 10000.0) + " 万字";
  }
  return format_one_decimal(static_cast<double>(count) / 100000000.0) + " 亿字";
}

std::pair<BookLength, double> reading_equivalent(std::uint64_t count) {
  BookLength book = kBookLengths.front();
  for (const BookLength& row : kBookLengths) {
    if (row.length <= count) {
      book = row;
    }
  }
  return {book, static_cast<double>(count) / static_cast<double>(book.length)};
}

} // namespace kestrune::settings
