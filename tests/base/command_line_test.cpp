// Quoting of the arguments given to a started Windows program (icacls and the folder path).
#include <gtest/gtest.h>

#include <string>

#include "kestrune/base/command_line.h"

namespace kestrune::base {
namespace {

TEST(CommandLine, ArgumentsAreQuotedSoTheyComeBackWhole) {
  const struct {
    std::u16string argument;
    std::u16string quoted;
  } cases[] = {
      {u"/grant", u"\"/grant\""},
      {u"*S-1-15-2-1:(OI)(CI)M", u"\"*S-1-15-2-1:(OI)(CI)M\""},
      {u"C:\\Users\\A B\\AppData\\Local\\Kestrune",
       u"\"C:\\Users\\A B\\AppData\\Local\\Kestrune\""},
      // A trailing backslash would otherwise escape the closing quote.
      {u"C:\\dir\\", u"\"C:\\dir\\\\\""},
      {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {u"a\\\"b", u"\"a\\\\\\\"b\""},
      {u"", u"\"\""},
  };
  for (const auto& c : cases) {
    std::u16string line;
    append_quoted_argument<char16_t>(line, c.argument);
    EXPECT_EQ(line, c.quoted);
  }
}

} // namespace
} // namespace kestrune::base
