/*
 * Holds back each run of backslashes until the next character shows whether to double it.
 */
#include "apps/server/startup/internal/command_line.h"

namespace kestrune::server::internal {

void append_quoted_argument(std::wstring& line, std::wstring_view argument) {
  line.push_back(L'"');
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Two backslashes before a quote become five: four for the pair, one to escape the quote.
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line.push_back(c);
  }
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

} // namespace kestrune::server::internal
