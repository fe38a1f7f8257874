// Chinese numerals of a run of typed digits, in the plain style (一千零一) and the financial
// style of cheques and receipts (壹仟零壹), as the expression mode of the shortcut codes offers
// them.
//
//   to_chinese_numeral("10056", kPlainNumerals)     // 一万零五十六
//   to_chinese_numeral("12", kFinancialNumerals)    // 壹拾贰
//
// The higher group of four digits is marked with 万 and the part above the lowest eight digits
// with 亿; a gap of zeros is read as one 零 (10000001 gives 一千万零一, 100010000 一亿零一万).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kestrune::core {

struct NumeralStyle {
  std::array<std::string_view, 10> digits; // 0..9
  // The places within a group of four: ones (empty), tens, hundreds, thousands.
  std::array<std::string_view, 4> units;
  // 一十二 is said 十二: a leading one before the tens is dropped.
  bool drop_leading_one = false;
};

inline constexpr NumeralStyle kPlainNumerals{
    {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"}, {"", "十", "百", "千"}, true};
inline constexpr NumeralStyle kFinancialNumerals{
    {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"}, {"", "拾", "佰", "仟"}, false};

// The numeral of an ASCII digit text. Leading zeros are skipped (all zeros give 零); more than
// 16 significant digits are returned as typed, without their leading zeros. A text holding
// anything but ASCII digits, the empty text included, is returned unchanged.
std::string to_chinese_numeral(std::string_view digits, const NumeralStyle& style);

} // namespace kestrune::core
