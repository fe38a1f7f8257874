/*
 * Starts notepad or explorer with one argument. The opener picks a Windows folder and program
 * name, the argument is widened from UTF-8, and both go to start_process. A failure at either step
 * comes back as text.
 */
#include "apps/settings/launch/process_launcher.h"

#include <windows.h>

#include "kestrune/base/internal/win32_system.h"
#include "kestrune/base/path.h"

namespace kestrune::settings {
namespace {

std::string error_text(std::uint32_t code) {
  std::string message = base::internal::windows_error_message(code);
  // A code without a system message still gives readable text, such as "error 5".
  return message.empty() ? "error " + std::to_string(code) : message;
}

// notepad.exe in the system folder, explorer.exe in the Windows folder: never a program of
// that name in the working folder or on the search path.
std::expected<std::wstring, std::string> program_path(Opener opener) {
  wchar_t folder[MAX_PATH];
  const UINT length = opener == Opener::Notepad ? GetSystemDirectoryW(folder, MAX_PATH)
                                                : GetWindowsDirectoryW(folder, MAX_PATH);
  // Zero means failure; MAX_PATH or more means the buffer was too small and holds no usable path.
  if (length == 0 || length >= MAX_PATH) {
    return std::unexpected(error_text(GetLastError()));
  }
  return std::wstring(folder, length) +
         (opener == Opener::Notepad ? L"\\notepad.exe" : L"\\explorer.exe");
}

} // namespace

std::expected<void, std::string> SystemProcessLauncher::open(Opener opener,
                                                             std::string_view argument) {
  const auto program = program_path(opener);
  if (!program) {
    return std::unexpected(program.error());
  }
  // Kept in a named variable because the array below only views it.
  const std::wstring wide_argument = base::path_from_utf8(argument).native();
  const std::wstring_view arguments[] = {wide_argument};
  if (const auto started = base::internal::start_process(*program, arguments, {}); !started) {
    return std::unexpected(error_text(started.error()));
  }
  return {};
}

} // namespace kestrune::settings
