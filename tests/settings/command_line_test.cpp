/*
 * Checks how a program path and its one argument become a single Windows command line. Both parts
 * are wrapped in double quotes, even an empty argument, and backslashes are doubled where a quote
 * follows them.
 */
#include "apps/settings/launch/process_launcher.h"

#include <gtest/gtest.h>

namespace kestrune::settings::command_line_test {
namespace {

TEST(SettingsCommandLine, QuotesTheProgramAndItsOneArgument) {
  // In the fifth case two backslashes stand before a quote: they become four, and a fifth escapes
  // the quote itself.
  const std::pair<std::u16string_view, std::u16string_view> cases[] = {
      {u"C:\\Users\\me\\AppData\\Roaming\\Kestrune",
       u"\"C:\\Users\\me\\AppData\\Roaming\\Kestrune\""},
      {u"with blanks  and\ttab", u"\"with blanks  and\ttab\""},
      {u"C:\\dir\\", u"\"C:\\dir\\\\\""}, // the closing quote stays a quote
      {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {u"a\\\\\"b", u"\"a\\\\\\\\\\\"b\""}, // backslashes before a quote are doubled
      {u"https://example.org/?a=1&b=2", u"\"https://example.org/?a=1&b=2\""},
      {u"", u"\"\""},
  };
  for (const auto& [argument, quoted] : cases) {
    EXPECT_EQ(windows_command_line(u"C:\\Windows\\explorer.exe", argument),
              u"\"C:\\Windows\\explorer.exe\" " + std::u16string(quoted));
  }
}

} // namespace
} // namespace kestrune::settings::command_line_test
