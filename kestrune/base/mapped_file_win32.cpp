/*
 * Opens a file as a read-only mapping of its whole length. The file handle leads to a section and
 * the section to a view; only the view outlives the call, held by the owner of the returned
 * object.
 */
#include "kestrune/base/mapped_file.h"

#include <windows.h>

namespace kestrune::base {
namespace {

std::error_code last_error() {
  return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

} // namespace

std::expected<std::shared_ptr<const MappedFile>, std::error_code>
MappedFile::open(const std::filesystem::path& path) {
  // Write sharing is left out, so the open fails while someone has the file open for writing, and
  // no writer can open it until this handle is closed.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::unexpected(last_error());
  }
  LARGE_INTEGER length{};
  if (!::GetFileSizeEx(file, &length)) {
    // Saved before CloseHandle, which may overwrite the thread's last error.
    const auto error = last_error();
    ::CloseHandle(file);
    return std::unexpected(error);
  }
  if (length.QuadPart == 0) {
    ::CloseHandle(file); // a zero-length file cannot be mapped; it maps as empty
    return from_memory(nullptr, nullptr, 0);
  }
  HANDLE section = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (section == nullptr) {
    const auto error = last_error();
    ::CloseHandle(file);
    return std::unexpected(error);
  }
  void* address = ::MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
  // Read before the two closes for the same reason; it means something only when address is null.
  const auto error = last_error();
  // The view keeps the file mapped after both handles are closed.
  ::CloseHandle(section);
  ::CloseHandle(file);
  if (address == nullptr) {
    return std::unexpected(error);
  }
  std::shared_ptr<const void> owner(address, [](const void* p) { ::UnmapViewOfFile(p); });
  return from_memory(std::move(owner), static_cast<const std::uint8_t*>(address),
                     static_cast<std::size_t>(length.QuadPart));
}

} // namespace kestrune::base
