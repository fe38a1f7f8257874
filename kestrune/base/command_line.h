// Building a Windows command line from separate arguments, quoted so that the started program
// (CommandLineToArgvW or the C runtime) splits it back into exactly those arguments. Both
// programs start others this way (the server icacls and the settings program, the settings
// program notepad and explorer); it is plain text work, so it is tested on every platform.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kestrune::base {

// Appends `argument` in quotes: a quote inside it is escaped, and backslashes are doubled only
// where they precede a quote (the closing one included), so "C:\dir\" stays one argument.
// `Char` is a UTF-16 unit: wchar_t on Windows, char16_t where the text is built portably.
template <class Char>
void append_quoted_argument(std::basic_string<Char>& line, std::basic_string_view<Char> argument) {
  line.push_back(Char('"'));
  std::size_t backslashes = 0;
  for (const Char c : argument) {
    if (c == Char('\\')) {
      ++backslashes;
      continue;
    }
    line.append(c == Char('"') ? backslashes * 2 + 1 : backslashes, Char('\\'));
    backslashes = 0;
    line.push_back(c);
  }
  line.append(backslashes * 2, Char('\\'));
  line.push_back(Char('"'));
}

// The whole line of a started program: its own path first, then each argument, every one
// quoted and one space apart.
template <class Char>
std::basic_string<Char> windows_command_line(std::basic_string_view<Char> program,
                                             std::span<const std::basic_string_view<Char>> arguments) {
  std::basic_string<Char> line;
  append_quoted_argument<Char>(line, program);
  for (const std::basic_string_view<Char> argument : arguments) {
    line.push_back(Char(' '));
    append_quoted_argument<Char>(line, argument);
  }
  return line;
}

} // namespace kestrune::base
