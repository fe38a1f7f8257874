// Starting the settings program from the status bar's gear: the program file beside the
// running server ("kestrune-settings.exe" on Windows, "kestrune_settings" in the Linux build),
// started by its full path with no arguments and the server's standard handles, not waited for.
// Never found through a search of the working folder or a shell.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune::server {

// The settings program's file name on this platform.
std::string_view settings_program_name();

// The settings program's full path beside the running server; the error when the server's own
// path cannot be read.
std::expected<std::filesystem::path, std::string> settings_program_path();

// Starts it; the error says why it could not be started.
std::expected<void, std::string> start_settings_program();

// What the gear does: start_settings_program, with WARN "打开设置程序失败" {error} when it fails.
void open_settings_program();

} // namespace kestrune::server
