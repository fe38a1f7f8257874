#include "kestrune/translate/internal/lowercase.h"

#include <gtest/gtest.h>

namespace kestrune::translate::internal {
namespace {

TEST(FullLowercase, Cases) {
  const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"", ""},
      {"Hello, World 42", "hello, world 42"},
      {"ÀÉÎÕÜ", "àéîõü"},
      {"ДОБРЫЙ", "добрый"},
      {"İ", "i\u0307"},
      {"ǅ", "ǆ"},   // title case
      {"Ａ", "ａ"}, // full-width Latin
      {"𐐀", "𐐨"},   // outside the basic plane
      {"漢字かな", "漢字かな"},
      // Σ: final at the end of a word (case-ignorable marks skipped), medial before a letter, and
      // not final alone.
      {"ΟΔΟΣ", "οδος"},
      {"ΟΔΟΣ.", "οδος."},
      {"ΣΟΦΙΑ", "σοφια"},
      {"Σ", "σ"},
      {"ΑΣ'Σ", "ασ'ς"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(full_lowercase(c.input), c.expected) << c.input;
  }
}

TEST(FullLowercase, InvalidUtf8IsReplaced) {
  EXPECT_EQ(full_lowercase("A\xFF"
                           "B"),
            "a\uFFFDb");
}

} // namespace
} // namespace kestrune::translate::internal
