#include "apps/server/startup/user_folder_lock.h"

#include <windows.h>

#include <system_error>
#include <utility>

namespace kestrune::server {
namespace {

constexpr std::intptr_t kNoHandle = -1;

std::string system_message(DWORD code) {
  return std::system_category().message(static_cast<int>(code));
}

} // namespace

UserFolderLock::UserFolderLock(UserFolderLock&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)) {}

UserFolderLock& UserFolderLock::operator=(UserFolderLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

UserFolderLock::~UserFolderLock() {
  release();
}

void UserFolderLock::release() {
  if (handle_ != kNoHandle) {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kNoHandle;
  }
}

std::expected<UserFolderLock, UserFolderLockError>
lock_user_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    return std::unexpected(UserFolderLockError{.message = error.message()});
  }
  const std::filesystem::path path = folder / kUserFolderLockFile;
  // Opened without sharing: a second opening fails while this handle is open, and the handle
  // goes with the process however it ends.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_SHARING_VIOLATION) {
      return std::unexpected(UserFolderLockError{.kind = UserFolderLockError::Kind::Held});
    }
    return std::unexpected(UserFolderLockError{.message = system_message(code)});
  }
  return UserFolderLock(reinterpret_cast<std::intptr_t>(file));
}

} // namespace kestrune::server
