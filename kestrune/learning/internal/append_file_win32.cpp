/*
 * Opens, appends to and closes a log file with Win32 calls, carrying the HANDLE as an integer and
 * reporting failures as system error codes.
 */
#include "kestrune/learning/internal/append_file.h"

#include <windows.h>

namespace kestrune::learning::internal {
namespace {

// Must run right after the failed call, since a later Win32 call may replace the thread's last
// error.
std::error_code last_error() {
  return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

} // namespace

std::expected<AppendHandle, std::error_code> open_append_file(const std::filesystem::path& path) {
  // FILE_APPEND_DATA alone makes every write land at the end; delete sharing lets the settings
  // program remove the log while the server keeps it open.
  HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::unexpected(last_error());
  }
  return reinterpret_cast<AppendHandle>(file);
}

std::expected<void, std::error_code> append_to_file(AppendHandle handle, std::string_view bytes,
                                                    std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    const std::size_t rest = bytes.size() - written;
    // WriteFile takes a 32-bit length, so one call is capped at 0x40000000 bytes: 0x50000000 bytes
    // go as 0x40000000, then 0x10000000.
    const DWORD chunk = rest > 0x40000000 ? 0x40000000 : static_cast<DWORD>(rest);
    DWORD n = 0;
    if (!::WriteFile(reinterpret_cast<HANDLE>(handle), bytes.data() + written, chunk, &n,
                     nullptr)) {
      return std::unexpected(last_error());
    }
    // Advances by what was really written, so the count is right when a later chunk fails.
    written += n;
  }
  return {};
}

void close_append_file(AppendHandle handle) {
  ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

} // namespace kestrune::learning::internal
