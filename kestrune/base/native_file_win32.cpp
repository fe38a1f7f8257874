/*
 * Implements the same file primitives with Win32 calls, carrying the HANDLE inside a NativeHandle.
 * Each failure is turned into an error_code straight after the call that caused it, with the
 * various codes for a missing file or path folded into one portable value. Reading and writing run
 * in loops, since one call moves a limited number of bytes.
 */
#include "kestrune/base/internal/native_file.h"

#include <windows.h>

namespace kestrune::base::internal {
namespace {

// Callers can compare with std::errc::no_such_file_or_directory on every platform; other codes
// keep their Windows number, and so the system's own text.
std::error_code to_error_code(DWORD error) {
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
      error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH) {
    return std::make_error_code(std::errc::no_such_file_or_directory);
  }
  return std::error_code(static_cast<int>(error), std::system_category());
}

std::error_code last_error() { return to_error_code(::GetLastError()); }

HANDLE handle_of(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }

} // namespace

std::expected<NativeHandle, std::error_code> native_create(const std::filesystem::path& path) {
  // Default sharing plus delete sharing, so the open file may be renamed.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::unexpected(last_error());
  }
  return reinterpret_cast<NativeHandle>(file);
}

std::expected<void, std::error_code> native_write(NativeHandle handle, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit length, so large content goes out in pieces of at most 1 GiB: 2.5
    // GiB takes writes of 1, 1 and 0.5 GiB.
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(handle_of(handle), bytes.data(), chunk, &written, nullptr)) {
      return std::unexpected(last_error());
    }
    bytes.remove_prefix(written);
  }
  return {};
}

std::expected<void, std::error_code> native_sync(NativeHandle handle) {
  // FlushFileBuffers needs a handle opened for writing, as native_create's is.
  if (!::FlushFileBuffers(handle_of(handle))) {
    return std::unexpected(last_error());
  }
  return {};
}

std::expected<void, std::error_code> native_close(NativeHandle handle) {
  if (!::CloseHandle(handle_of(handle))) {
    return std::unexpected(last_error());
  }
  return {};
}

std::expected<void, std::error_code> native_replace(const std::filesystem::path& from,
                                                    const std::filesystem::path& to) {
  // Without the replace flag an existing `to` would make the move fail. Write-through holds the
  // return until the move has reached the disk. Copying is not allowed here, so a move to another
  // volume fails.
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(last_error());
  }
  return {};
}

std::expected<std::string, std::error_code> native_read_all(const std::filesystem::path& path) {
  // Sharing everything lets this open succeed beside a handle from native_create, which holds
  // write access.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::unexpected(last_error());
  }
  std::string content;
  LARGE_INTEGER length{};
  // The size is only a hint for the reservation; when it cannot be read, the loop still collects
  // the whole content.
  if (::GetFileSizeEx(file, &length) && length.QuadPart > 0) {
    content.reserve(static_cast<std::size_t>(length.QuadPart));
  }
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &read, nullptr)) {
      // Fetched before CloseHandle can replace it.
      const auto error = last_error();
      ::CloseHandle(file);
      return std::unexpected(error);
    }
    // A successful read of zero bytes marks the end of the file.
    if (read == 0) {
      break;
    }
    content.append(buffer, read);
  }
  ::CloseHandle(file);
  return content;
}

std::uint32_t native_process_id() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

} // namespace kestrune::base::internal
