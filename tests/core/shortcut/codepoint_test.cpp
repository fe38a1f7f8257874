/*
 * Checks the conversion of a typed hexadecimal code, with or without a leading "+", into its UTF-8
 * character, and the inputs that must give no value.
 */
#include "kestrune/core/shortcut/codepoint.h"

#include <gtest/gtest.h>

namespace kestrune::core {
namespace {

// D7FF and E000 are the neighbours of the surrogate range, and 10ffff is the last code point. 4e00
// needs no "+" because it contains a digit.
TEST(CodepointChar, GivesTheCharacterOfAHexadecimalCode) {
  const struct {
    std::string_view text;
    std::string_view character;
  } cases[] = {
      {"4e00", "一"},           {"+4e00", "一"},     {"4E00", "一"},
      {"+abcd", "\uABCD"},      {"41", "A"},         {"20", " "},
      {"10ffff", "\U0010FFFF"}, {"+000041", "A"},    {"a0", "\u00A0"},
      {"1f600", "\U0001F600"},  {"+D7FF", "\uD7FF"}, {"e000", "\uE000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codepoint_char(c.text), std::optional<std::string>(c.character)) << c.text;
  }
}

// Each row fails for its own reason. 7f and +9f are the two ends of a control range, so a0 just
// after it is accepted above.
TEST(CodepointChar, GivesNothingForOtherTexts) {
  for (std::string_view text : {
           "abcd", // letters only need the "+"
           "7f",
           "+9f",
           "1f",
           "0",
           "+0", // control characters
           "d800",
           "+dfff", // surrogates
           "110000",
           "1234567", // past U+10FFFF, too long
           "+",
           "",
           "++41",
           "4g",
           "4 1",
           "-41",
           "４１",
       }) {
    EXPECT_EQ(codepoint_char(text), std::nullopt) << text;
  }
}

} // namespace
} // namespace kestrune::core
