/*
 * Wraps three Windows jobs: turning an error code into text, starting a program, and waiting for
 * it to exit. Starting hands the process handle to a StartedProcess, which waits on it and closes
 * it when destroyed. Failures to start or wait come back as raw Windows error codes.
 */
#include "kestrune/base/internal/win32_system.h"

#include <windows.h>

#include <vector>

#include "kestrune/base/command_line.h"
#include "kestrune/base/internal/wide.h"

namespace kestrune::base::internal {

std::string windows_error_message(std::uint32_t code, const wchar_t* module) {
  // IGNORE_INSERTS is needed because no arguments are supplied for placeholders such as %1 in a
  // message.
  DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE source = nullptr;
  if (module != nullptr) {
    source = GetModuleHandleW(module);
    if (source != nullptr) {
      // The module's table is searched first, then the system's; a module that is not loaded
      // leaves the system's alone.
      flags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
  }
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(flags, source, code, 0, reinterpret_cast<wchar_t*>(&buffer),
                                      0, nullptr);
  if (length == 0 || buffer == nullptr) {
    return {};
  }
  std::wstring_view message(buffer, length);
  // System messages usually end with a full stop and a line break, which would spoil a message
  // placed inside a longer sentence.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.remove_suffix(1);
  }
  std::string text = narrow(message);
  LocalFree(buffer);
  return text;
}

StartedProcess::~StartedProcess() {
  if (process_ != nullptr) {
    CloseHandle(static_cast<HANDLE>(process_));
  }
}

std::expected<std::optional<std::uint32_t>, std::uint32_t>
StartedProcess::wait(std::chrono::milliseconds limit) {
  const DWORD waited = WaitForSingleObject(static_cast<HANDLE>(process_),
                                           static_cast<DWORD>(limit.count()));
  if (waited == WAIT_TIMEOUT) {
    // An empty optional means the process is still running, which is not an error; the caller may
    // wait again.
    return std::nullopt;
  }
  DWORD status = 0;
  if (waited != WAIT_OBJECT_0 || !GetExitCodeProcess(static_cast<HANDLE>(process_), &status)) {
    return std::unexpected(GetLastError());
  }
  return status;
}

std::expected<StartedProcess, std::uint32_t>
start_process(const std::filesystem::path& program, std::span<const std::wstring_view> arguments,
              ProcessOptions options) {
  const std::wstring line = windows_command_line<wchar_t>(program.native(), arguments);
  // CreateProcessW may write to its command line, so it gets a modifiable, terminated copy.
  std::vector<wchar_t> mutable_line(line.begin(), line.end());
  mutable_line.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (options.share_standard_streams) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION process{};
  // Handles are inherited only when the standard streams are shared, as STARTF_USESTDHANDLES
  // requires.
  if (!CreateProcessW(program.c_str(), mutable_line.data(), nullptr, nullptr,
                      options.share_standard_streams ? TRUE : FALSE,
                      options.without_window ? CREATE_NO_WINDOW : 0, nullptr, nullptr, &startup,
                      &process)) {
    return std::unexpected(GetLastError());
  }
  // Only the process handle is kept; an open thread handle would leak.
  CloseHandle(process.hThread);
  return StartedProcess(process.hProcess);
}

} // namespace kestrune::base::internal
