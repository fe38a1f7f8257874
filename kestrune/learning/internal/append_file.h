// The operating system's side of the input log: a file opened for appending, created when
// missing, that other programs may read, write and delete while it is open (the settings
// program deletes the log on request while the server runs). One implementation per platform
// (append_file_posix.cpp, append_file_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace kestrune::learning::internal {

using AppendHandle = std::intptr_t;
inline constexpr AppendHandle kNoAppendHandle = -1;

std::expected<AppendHandle, std::error_code> open_append_file(const std::filesystem::path& path);
// Writes every byte at the end of the file; `written` tells how many got there, on failure too.
std::expected<void, std::error_code> append_to_file(AppendHandle handle, std::string_view bytes,
                                                    std::size_t& written);
void close_append_file(AppendHandle handle);

} // namespace kestrune::learning::internal
