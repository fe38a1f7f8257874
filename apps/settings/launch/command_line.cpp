#include "apps/settings/launch/process_launcher.h"

namespace kestrune::settings {
namespace {

void append_quoted(std::u16string& line, std::u16string_view argument) {
  line.push_back(u'"');
  std::size_t backslashes = 0;
  for (const char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    line.push_back(c);
  }
  line.append(backslashes * 2, u'\\');
  line.push_back(u'"');
}

} // namespace

std::u16string windows_command_line(std::u16string_view program, std::u16string_view argument) {
  std::u16string line;
  append_quoted(line, program);
  line.push_back(u' ');
  append_quoted(line, argument);
  return line;
}

} // namespace kestrune::settings
