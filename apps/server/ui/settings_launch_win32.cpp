#include "apps/server/ui/settings_launch.h"

#include <windows.h>

#include <vector>

#include "kestrune/base/internal/win32_system.h"
#include "apps/server/ui/internal/gdi_win32.h"

namespace kestrune::server {

std::string_view settings_program_name() {
  return "kestrune-settings.exe";
}

std::expected<std::filesystem::path, std::string> settings_program_path() {
  // Long paths do not fit MAX_PATH: grow the buffer until the whole path fits.
  std::vector<wchar_t> buffer(MAX_PATH);
  while (true) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      return std::unexpected(to_string(internal::last_windows_error()));
    }
    if (length < buffer.size()) {
      const std::filesystem::path self(std::wstring(buffer.data(), length));
      return self.parent_path() / L"kestrune-settings.exe";
    }
    if (buffer.size() >= 32768 * 2) {
      return std::unexpected(to_string(internal::windows_error(ERROR_INSUFFICIENT_BUFFER)));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::expected<void, std::string> start_settings_program() {
  auto path = settings_program_path();
  if (!path) {
    return std::unexpected(path.error());
  }
  // The program by its full path, its command line only its own quoted name: nothing is
  // searched for in the working folder and no shell is involved.
  const auto started =
      base::internal::start_process(*path, {}, {.share_standard_streams = true});
  if (!started) {
    return std::unexpected(to_string(internal::windows_error(started.error())));
  }
  return {};
}

} // namespace kestrune::server
