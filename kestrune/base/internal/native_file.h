// The operating system's file calls behind file_io.h, one implementation per platform
// (native_file_posix.cpp, native_file_win32.cpp).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace kestrune::base::internal {

using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

// Opens for writing, creating or truncating, with the platform's default sharing.
std::expected<NativeHandle, std::error_code> native_create(const std::filesystem::path& path);
// Writes every byte, repeating short and interrupted writes.
std::expected<void, std::error_code> native_write(NativeHandle handle, std::string_view bytes);
std::expected<void, std::error_code> native_sync(NativeHandle handle);
std::expected<void, std::error_code> native_close(NativeHandle handle);
// Renames `from` over `to`, replacing an existing `to`, and makes the rename durable where the
// platform needs a separate step for it.
std::expected<void, std::error_code> native_replace(const std::filesystem::path& from,
                                                    const std::filesystem::path& to);
// Errors meaning "no such file or folder" come back as std::errc::no_such_file_or_directory.
std::expected<std::string, std::error_code> native_read_all(const std::filesystem::path& path);
std::uint32_t native_process_id();

} // namespace kestrune::base::internal
