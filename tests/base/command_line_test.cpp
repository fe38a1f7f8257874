// Quoting of the arguments given to a started Windows program (icacls and a folder path,
// notepad or explorer and a file or folder).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

TEST(CommandLine, TheProgramComesFirstAndEachArgumentFollowsQuoted) {
  EXPECT_EQ(windows_command_line<char16_t>(u"C:\\Program Files\\k.exe", {}),
            u"\"C:\\Program Files\\k.exe\"");
  const std::u16string_view arguments[] = {u"C:\\Users\\me\\AppData\\Roaming\\Kestrune",
                                           u"https://example.org/?a=1&b=2", u"with\ttab"};
  EXPECT_EQ(windows_command_line<char16_t>(u"C:\\Windows\\explorer.exe", arguments),
            u"\"C:\\Windows\\explorer.exe\" \"C:\\Users\\me\\AppData\\Roaming\\Kestrune\" "
            u"\"https://example.org/?a=1&b=2\" \"with\ttab\"");
}

} // namespace
} // namespace kestrune::base
