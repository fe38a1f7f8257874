// The settings program's starts of other programs, each with one argument, never through a
// shell and never waited for: on Windows notepad and explorer by their full paths in the
// Windows folders; on Linux the desktop's opener, xdg-open, for both.
//
//   SystemProcessLauncher launcher;
//   launcher.open(Opener::Explorer, "C:\\Users\\me\\AppData\\Roaming\\Kestrune");
#pragma once

#include "apps/settings/core/services.h"

#include <string>
#include <string_view>

namespace kestrune::settings {

class SystemProcessLauncher final : public ProcessLauncher {
public:
  std::expected<void, std::string> open(Opener opener, std::string_view argument) override;
};

// A Windows command line of a program and one argument, each quoted so that the standard
// splitting (CommandLineToArgvW, the C runtime) gives back exactly those two: a quote inside
// is escaped, and backslashes are doubled only where they come before a quote.
std::u16string windows_command_line(std::u16string_view program, std::u16string_view argument);

} // namespace kestrune::settings
