// Quoting of the arguments given to a started Windows program (icacls and the folder path).
#include <gtest/gtest.h>

#include <string>

#include "apps/server/startup/internal/command_line.h"

namespace kestrune::server::internal {
namespace {

TEST(CommandLine, ArgumentsAreQuotedSoTheyComeBackWhole) {
  const struct {
    std::wstring argument;
    std::wstring quoted;
  } cases[] = {
      {L"/grant", L"\"/grant\""},
      {L"*S-1-15-2-1:(OI)(CI)M", L"\"*S-1-15-2-1:(OI)(CI)M\""},
      {L"C:\\Users\\A B\\AppData\\Local\\Kestrune",
       L"\"C:\\Users\\A B\\AppData\\Local\\Kestrune\""},
      // A trailing backslash would otherwise escape the closing quote.
      {L"C:\\dir\\", L"\"C:\\dir\\\\\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},
      {L"", L"\"\""},
  };
  for (const auto& c : cases) {
    std::wstring line;
    append_quoted_argument(line, c.argument);
    EXPECT_EQ(line, c.quoted);
  }
}

} // namespace
} // namespace kestrune::server::internal
