/*
 * Runs icacls on the folder and turns each way of failing into a text that names the failed step.
 * The path is built first, then the process is started and waited for; an error at one step
 * returns before the next.
 */
#include "apps/server/startup/process_start.h"

#include <windows.h>

#include <string_view>

#include "kestrune/base/internal/win32_system.h"

namespace kestrune::server {
namespace {

std::string error_text(std::string_view what, std::uint32_t code) {
  std::string message = base::internal::windows_error_message(code);
  return std::string(what) + ": " + (message.empty() ? "error " + std::to_string(code) : message);
}

} // namespace

std::expected<std::optional<std::uint32_t>, std::string>
grant_app_container_access(const std::filesystem::path& folder, std::chrono::milliseconds limit) {
  // A bare "icacls" would be searched for in the working folder first.
  wchar_t system_folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system_folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return std::unexpected(error_text("GetSystemDirectoryW", GetLastError()));
  }
  const std::filesystem::path program = std::wstring(system_folder, length) + L"\\icacls.exe";

  // Each SID gets modify rights that files and subfolders inherit (OI, CI). The leading * makes
  // icacls read a SID, so no localized group name is needed.
  const std::wstring_view arguments[] = {folder.native(), L"/grant", L"*S-1-15-2-1:(OI)(CI)M",
                                         L"/grant", L"*S-1-15-2-2:(OI)(CI)M"};
  auto started = base::internal::start_process(
      program, arguments, {.share_standard_streams = true, .without_window = true});
  if (!started) {
    return std::unexpected(error_text("CreateProcessW icacls", started.error()));
  }
  const auto status = started->wait(limit);
  if (!status) {
    return std::unexpected(error_text("WaitForSingleObject icacls", status.error()));
  }
  // The wait itself worked but yielded no exit status within the limit.
  if (!*status) {
    return std::unexpected("icacls did not end within " + std::to_string(limit.count()) + " ms");
  }
  // A non-zero exit status is still a value here, not an error.
  return std::optional<std::uint32_t>(**status);
}

} // namespace kestrune::server
