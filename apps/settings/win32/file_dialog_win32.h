// The file-open dialog of a dictionary import: the common item dialog, modal to the settings
// window, for one existing file in the file system.
#pragma once

#include <windows.h>

#include "apps/settings/core/services.h"

namespace kestrune::settings::win32 {

class CommonItemFileDialog final : public FileDialog {
public:
  void set_owner(HWND owner) { owner_ = owner; }
  std::optional<std::filesystem::path> choose_file(std::string_view title,
                                                   std::span<const FileFilter> filters) override;

private:
  HWND owner_ = nullptr;
};

} // namespace kestrune::settings::win32
