/*
 * Joins a program and its one argument into a single Windows command line, each through
 * base::append_quoted_argument, with a space between.
 */
#include "apps/settings/launch/process_launcher.h"

#include "kestrune/base/command_line.h"

namespace kestrune::settings {

std::u16string windows_command_line(std::u16string_view program, std::u16string_view argument) {
  std::u16string line;
  base::append_quoted_argument(line, program);
  line.push_back(u' ');
  base::append_quoted_argument(line, argument);
  return line;
}

} // namespace kestrune::settings
