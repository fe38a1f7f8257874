// The number formats of the usage page and the comparison of a character count with the
// length of a well-known book.
//
//   group_thousands(1234567)     -> "1,234,567"
//   format_one_decimal(2.25)     -> "2.3"     (ties go away from zero)
//   format_char_count(15000)     -> "1.5 万字"
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kestrune::settings {

struct BookLength {
  std::string_view title;
  std::uint64_t length; // characters
};

inline constexpr std::array<BookLength, 10> kBookLengths{{
    {"道德经", 5000},
    {"论语", 16000},
    {"小王子", 25000},
    {"边城", 60000},
    {"活着", 120000},
    {"围城", 250000},
    {"三国演义", 640000},
    {"红楼梦", 730000},
    {"西游记", 820000},
    {"平凡的世界", 1000000},
}};

// The decimal digits with "," before every group of three from the right.
std::string group_thousands(std::uint64_t count);

// One digit after the decimal point, then a final ".0" dropped. The value is rounded as it
// reads in its shortest decimal form, ties away from zero: 0.25 and 1.15 give 0.3 and 1.2,
// 2.5 stays 2.5, 0.44 gives 0.4, 3.0 gives 3.
std::string format_one_decimal(double value);

// A count of characters: "9,999 字", "1.5 万字", "1 亿字".
std::string format_char_count(std::uint64_t count);

// The last book no longer than `count` (the first for counts below the second's length), and
// `count` divided by its length.
std::pair<BookLength, double> reading_equivalent(std::uint64_t count);

} // namespace kestrune::settings
