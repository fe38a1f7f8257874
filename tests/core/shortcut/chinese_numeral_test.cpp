/*
 * Checks how a string of decimal digits is spelled as a Chinese number, in a plain and a financial
 * style. Most cases are table rows run through both styles, with the input printed on failure so
 * that the row can be found.
 */
#include "kestrune/core/shortcut/chinese_numeral.h"

#include <string>

#include <gtest/gtest.h>

namespace kestrune::core {
namespace {

// Digits are read in groups of four. 20304050 splits into 2030 and 4050: each inner zero gives 零,
// but none is added between the groups because 4050 starts with a nonzero digit. In 1200000034 the
// empty middle group writes no 万.
TEST(ChineseNumeral, ReadsZerosInsideAndBetweenGroups) {
  const struct {
    std::string_view digits;
    std::string_view plain;
    std::string_view financial;
  } cases[] = {
      {"1001", "一千零一", "壹仟零壹"},
      {"1010", "一千零一十", "壹仟零壹拾"},
      {"10056", "一万零五十六", "壹万零伍拾陆"},
      {"10000000", "一千万", "壹仟万"},
      {"10000001", "一千万零一", "壹仟万零壹"},
      {"100000001", "一亿零一", "壹亿零壹"},
      {"100010000", "一亿零一万", "壹亿零壹万"},
      {"110", "一百一十", "壹佰壹拾"},
      {"12", "十二", "壹拾贰"},
      {"10", "十", "壹拾"},
      {"100000", "十万", "壹拾万"},
      {"1000000000", "十亿", "壹拾亿"},
      {"7", "七", "柒"},
      {"20304050", "二千零三十万四千零五十", "贰仟零叁拾万肆仟零伍拾"},
      {"12345678", "一千二百三十四万五千六百七十八", "壹仟贰佰叁拾肆万伍仟陆佰柒拾捌"},
      {"1200000034", "十二亿零三十四", "壹拾贰亿零叁拾肆"},
      {"9999999999999999", "九千九百九十九万九千九百九十九亿九千九百九十九万九千九百九十九",
       "玖仟玖佰玖拾玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖"},
      {"1000000000000000", "一千万亿", "壹仟万亿"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_chinese_numeral(c.digits, kPlainNumerals), c.plain) << c.digits;
    EXPECT_EQ(to_chinese_numeral(c.digits, kFinancialNumerals), c.financial) << c.digits;
  }
}

// The limit is sixteen digits, counted after leading zeros are removed. A longer run comes back as
// digits, also without those zeros.
TEST(ChineseNumeral, SkipsLeadingZerosAndKeepsLongRunsAsTyped) {
  const struct {
    std::string_view digits;
    std::string_view expected; // the same in both styles
  } cases[] = {
      {"0", "零"},
      {"000", "零"},
      {"00000000000000000000", "零"},
      {"12345678901234567", "12345678901234567"},   // 17 significant digits
      {"0012345678901234567", "12345678901234567"}, // without the leading zeros
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_chinese_numeral(c.digits, kPlainNumerals), c.expected) << c.digits;
    EXPECT_EQ(to_chinese_numeral(c.digits, kFinancialNumerals), c.expected) << c.digits;
  }
  EXPECT_EQ(to_chinese_numeral("007", kPlainNumerals), "七");
  EXPECT_EQ(to_chinese_numeral("007", kFinancialNumerals), "柒");
  EXPECT_EQ(to_chinese_numeral("0012", kPlainNumerals), "十二");
}

// 110000 splits into 11 and 0000, so its leading 一十 shortens to 十. The financial style keeps 壹, as
// in 壹拾贰 for 12.
TEST(ChineseNumeral, DropsOnlyAVeryFirstOneBeforeTen) {
  EXPECT_EQ(to_chinese_numeral("100000000000", kPlainNumerals), "一千亿");
  EXPECT_EQ(to_chinese_numeral("110000", kPlainNumerals), "十一万");
  EXPECT_EQ(to_chinese_numeral("1010", kPlainNumerals), "一千零一十"); // not at the start
}

TEST(ChineseNumeral, ReturnsTextThatIsNoDigitRunUnchanged) {
  for (std::string_view text : {"", "12a", "-5", "１２"}) {
    EXPECT_EQ(to_chinese_numeral(text, kPlainNumerals), text);
  }
}

} // namespace
} // namespace kestrune::core
