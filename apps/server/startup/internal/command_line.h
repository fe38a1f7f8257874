// Building a Windows command line from separate arguments, quoted so that the started program
// (CommandLineToArgvW or the C runtime) splits it back into exactly those arguments.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::server::internal {

// Appends `argument` in quotes: a quote inside it is escaped, and backslashes are doubled only
// where they precede a quote (the closing one included), so "C:\dir\" stays one argument.
void append_quoted_argument(std::wstring& line, std::wstring_view argument);

} // namespace kestrune::server::internal
