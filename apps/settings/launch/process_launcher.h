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

} // namespace kestrune::settings
