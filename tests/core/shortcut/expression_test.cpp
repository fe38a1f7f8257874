/*
 * Checks the arithmetic evaluator, from text to formatted result, and then the number formatter by
 * itself. Inputs cover operator grouping, rounding, malformed text and sizes that would exhaust a
 * recursive parser. A result is either a string or no value, so errors are compared with nullopt.
 */
#include "kestrune/core/shortcut/expression.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace kestrune::core {
namespace {

// Grouping decides several rows: 2^3^2 is 2^9 = 512, while 8/4/2 is (8/4)/2 = 1. Results are
// rounded to ten decimal places and trailing zeros are dropped, so 0.1+0.2 prints 0.3.
TEST(EvaluateExpression, ComputesAndFormats) {
  const struct {
    std::string text;
    std::string_view value;
  } cases[] = {
      {"1+2", "3"},
      {"2x3", "6"},
      {"7/2", "3.5"},
      {"1/3", "0.3333333333"},
      {"2/3", "0.6666666667"},
      {"0.1+0.2", "0.3"},
      {"(1+2)*3", "9"},
      {"2^10", "1024"},
      {"10^15", "1000000000000000"},
      {"-2^2", "4"},    // the minus binds tighter than ^
      {"2^3^2", "512"}, // ^ groups to the right
      {"2^-1", "0.5"},
      {".5+1", "1.5"},
      {"5.*2", "10"},
      {"1-2-3", "-4"}, // left to right
      {"8/4/2", "1"},
      {"2+3*4", "14"},
      {"+-+-5", "5"},
      {"--3", "3"},
      {"-(1+2)x2", "-6"},
      {"((((7))))", "7"},
      {"0-0", "0"},
      {"-0", "0"}, // zero is never written with a sign
      {"0-0.00000000001", "0"},
      {"2^0.5", "1.4142135624"},
      {"1.25", "1.25"},
      {"0.00000000006", "0.0000000001"},   // the nearest of ten places
      {"10^15+0.5", "1000000000000000.5"}, // from 1e15 on, written with places
      {"10^16+0.5", "10000000000000000"},
      {"999999999999999", "999999999999999"},
      {"1/" + std::string(400, '9'), "0"},       // a literal too large for a double is infinite
      {"0." + std::string(400, '0') + "1", "0"}, // one too small is zero
  };
  for (const auto& c : cases) {
    EXPECT_EQ(evaluate_expression(c.text), std::optional<std::string>(c.value)) << c.text;
  }
}

// Syntax errors and arithmetic failures look the same to the caller. Spaces, exponents, implied
// multiplication and a capital X are all refused, and (-8)^(1/3) has no real result in floating
// point.
TEST(EvaluateExpression, GivesNothingForWhatIsNoFiniteValue) {
  for (std::string_view text : {
           "",    "1/0",  "0/0",    "1/-0",       "1/(1-1)", "1+", "1 + 2", " 1", "1.2.3",
           "1e3", "2(3)", "10^400", ".",          "+",       "-",  "()",    "(1", "1)",
           "2X3", "2**3", "1..2",   "(-8)^(1/3)", "abc",     "2^", "x2",    "１",
       }) {
    EXPECT_EQ(evaluate_expression(text), std::nullopt) << text;
  }
}

TEST(EvaluateExpression, LimitsTheNestingOfParentheses) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '(') + "1" + std::string(depth, ')');
  };
  EXPECT_EQ(evaluate_expression(nested(kMaxExpressionDepth)), "1");
  // The limit is inclusive: one level more gives no value.
  EXPECT_EQ(evaluate_expression(nested(kMaxExpressionDepth + 1)), std::nullopt);
  // Far deeper than any stack would take, unbalanced or not.
  EXPECT_EQ(evaluate_expression(std::string(1'000'000, '(')), std::nullopt);
  // Here the parentheses balance, so only the depth can be the cause of the refusal.
  EXPECT_EQ(evaluate_expression(nested(1'000'000)), std::nullopt);
}

// An even number of minus signs cancels out, leaving 7. Powers group to the right, so none can be
// computed until the chain ends.
TEST(EvaluateExpression, ReadsLongChainsOfSignsAndPowersWithoutRecursion) {
  EXPECT_EQ(evaluate_expression(std::string(1'000'000, '-') + "7"), "7");
  std::string powers = "1";
  for (int i = 0; i < 100'000; ++i) {
    powers += "^1";
  }
  EXPECT_EQ(evaluate_expression(powers), "1");
}

TEST(FormatExpressionValue, WritesWholeValuesWithoutAPoint) {
  EXPECT_EQ(format_expression_value(-0.0), "0");
  EXPECT_EQ(format_expression_value(-42.0), "-42");
  EXPECT_EQ(format_expression_value(1e15), "1000000000000000");
  EXPECT_EQ(format_expression_value(-1.5), "-1.5");
  EXPECT_EQ(format_expression_value(-1e-12), "0");
  // The largest double is about 1.8e308, which takes 309 digits when written out without an
  // exponent.
  EXPECT_EQ(format_expression_value(std::numeric_limits<double>::max()).size(), 309u);
}

} // namespace
} // namespace kestrune::core
