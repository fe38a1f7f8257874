#include "apps/settings/launch/process_launcher.h"

#include <windows.h>

#include <vector>

#include "kestrune/base/path.h"

namespace kestrune::settings {
namespace {

std::string last_error_text() {
  const DWORD code = GetLastError();
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) {
    return "error " + std::to_string(code);
  }
  std::wstring_view message(buffer, length);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.remove_suffix(1);
  }
  std::string text = base::path_to_utf8(std::filesystem::path(std::wstring(message)));
  LocalFree(buffer);
  return text;
}

// notepad.exe in the system folder, explorer.exe in the Windows folder: never a program of
// that name in the working folder or on the search path.
std::expected<std::wstring, std::string> program_path(Opener opener) {
  wchar_t folder[MAX_PATH];
  const UINT length = opener == Opener::Notepad ? GetSystemDirectoryW(folder, MAX_PATH)
                                                : GetWindowsDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return std::unexpected(last_error_text());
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
  const std::wstring wide_argument = base::path_from_utf8(argument).native();
  const std::u16string line = windows_command_line(
      std::u16string_view(reinterpret_cast<const char16_t*>(program->data()), program->size()),
      std::u16string_view(reinterpret_cast<const char16_t*>(wide_argument.data()),
                          wide_argument.size()));
  std::vector<wchar_t> mutable_line(line.begin(), line.end());
  mutable_line.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program->c_str(), mutable_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return std::unexpected(last_error_text());
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

} // namespace kestrune::settings
