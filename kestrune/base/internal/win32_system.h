// Windows only, declared portably for the seam files (defined in win32_system_win32.cpp): the
// system's text for an error code, and starting another program without a shell.
//
//   const std::wstring_view arguments[] = {L"/grant", folder};
//   auto started = start_process(program, arguments, {.without_window = true});
//   if (started) started->wait(std::chrono::seconds(10));
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrune::base::internal {

// The system's own text for `code` in UTF-8, without the line break and full stop it ends
// with; empty when it has none. `module` (a loaded library such as L"winhttp.dll") is searched
// first, for the codes a library keeps in a message table of its own.
std::string windows_error_message(std::uint32_t code, const wchar_t* module = nullptr);

struct ProcessOptions {
  // The child inherits this program's handles and writes to its standard streams.
  bool share_standard_streams = false;
  // A console program started without a console window of its own.
  bool without_window = false;
};

// A started program; its process handle is closed when this goes.
class StartedProcess {
public:
  explicit StartedProcess(void* process) noexcept : process_(process) {}
  StartedProcess(StartedProcess&& other) noexcept : process_(other.process_) {
    other.process_ = nullptr;
  }
  StartedProcess& operator=(StartedProcess&&) = delete;
  ~StartedProcess();

  // Its exit code, or none when it has not ended within `limit`. Error: the Windows code.
  std::expected<std::optional<std::uint32_t>, std::uint32_t> wait(std::chrono::milliseconds limit);

private:
  void* process_;
};

// Starts `program` by its full path (nothing is searched for in the working folder or on the
// search path, and no shell reads the line), with `arguments` quoted so that it reads back
// exactly those. Error: the Windows code.
std::expected<StartedProcess, std::uint32_t>
start_process(const std::filesystem::path& program, std::span<const std::wstring_view> arguments,
              ProcessOptions options);

} // namespace kestrune::base::internal
