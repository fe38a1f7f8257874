#include "apps/server/startup/process_start.h"

#include <windows.h>

#include <string_view>
#include <vector>

#include "kestrune/base/command_line.h"
#include "kestrune/base/path.h"

namespace kestrune::server {
namespace {

std::string last_error_text(std::string_view what) {
  const DWORD code = GetLastError();
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text(what);
  text += ": ";
  if (length > 0 && buffer != nullptr) {
    std::wstring_view message(buffer, length);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) {
      message.remove_suffix(1);
    }
    text += base::path_to_utf8(std::filesystem::path(std::wstring(message)));
    LocalFree(buffer);
  } else {
    text += "error " + std::to_string(code);
  }
  return text;
}

} // namespace

std::expected<std::optional<std::uint32_t>, std::string>
grant_app_container_access(const std::filesystem::path& folder, std::chrono::milliseconds limit) {
  // A bare "icacls" would be searched for in the working folder first.
  wchar_t system_folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system_folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return std::unexpected(last_error_text("GetSystemDirectoryW"));
  }
  const std::wstring program = std::wstring(system_folder, length) + L"\\icacls.exe";

  std::wstring command_line;
  base::append_quoted_argument<wchar_t>(command_line, program);
  for (const std::wstring_view argument :
       {std::wstring_view(folder.native()), std::wstring_view(L"/grant"),
        std::wstring_view(L"*S-1-15-2-1:(OI)(CI)M"), std::wstring_view(L"/grant"),
        std::wstring_view(L"*S-1-15-2-2:(OI)(CI)M")}) {
    command_line.push_back(L' ');
    base::append_quoted_argument<wchar_t>(command_line, argument);
  }
  std::vector<wchar_t> mutable_line(command_line.begin(), command_line.end());
  mutable_line.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), mutable_line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)) {
    return std::unexpected(last_error_text("CreateProcessW icacls"));
  }
  CloseHandle(process.hThread);

  const DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(limit.count()));
  std::expected<std::optional<std::uint32_t>, std::string> result;
  if (waited == WAIT_TIMEOUT) {
    result = std::unexpected("icacls did not end within " + std::to_string(limit.count()) + " ms");
  } else if (waited != WAIT_OBJECT_0) {
    result = std::unexpected(last_error_text("WaitForSingleObject icacls"));
  } else {
    DWORD status = 0;
    if (!GetExitCodeProcess(process.hProcess, &status)) {
      result = std::unexpected(last_error_text("GetExitCodeProcess icacls"));
    } else {
      result = std::optional<std::uint32_t>(status);
    }
  }
  CloseHandle(process.hProcess);
  return result;
}

} // namespace kestrune::server
