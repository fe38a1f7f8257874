#include "apps/server/startup/user_folder_lock.h"

#include <windows.h>

#include <system_error>

namespace kestrune::server {

void UserFolderLock::release() {
  if (handle_ != kNoHandle) {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kNoHandle;
  }
}

namespace internal {

std::expected<std::intptr_t, UserFolderLockError>
take_lock_file(const std::filesystem::path& path) {
  // Opened without sharing: a second opening fails while this handle is open, and the handle
  // goes with the process however it ends.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_SHARING_VIOLATION) {
      return std::unexpected(UserFolderLockError{.kind = UserFolderLockError::Kind::Held});
    }
    return std::unexpected(
        UserFolderLockError{.message = std::system_category().message(static_cast<int>(code))});
  }
  return reinterpret_cast<std::intptr_t>(file);
}

} // namespace internal
} // namespace kestrune::server
