/*
 * Creates the user folder and takes its lock, then hands the open file from one UserFolderLock to
 * the next by leaving kNoHandle in the source, so that a single object closes it.
 */
#include "apps/server/startup/user_folder_lock.h"

#include <system_error>
#include <utility>

namespace kestrune::server {

UserFolderLock::UserFolderLock(UserFolderLock&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)) {}

UserFolderLock& UserFolderLock::operator=(UserFolderLock&& other) noexcept {
  if (this != &other) {
    // Let go first: once overwritten, this object's own handle could no longer be closed and its
    // folder would stay locked.
    release();
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

UserFolderLock::~UserFolderLock() {
  release();
}

std::expected<UserFolderLock, UserFolderLockError>
lock_user_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    return std::unexpected(UserFolderLockError{.message = error.message()});
  }
  const std::expected<std::intptr_t, UserFolderLockError> handle =
      internal::take_lock_file(folder / kUserFolderLockFile);
  if (!handle) {
    return std::unexpected(handle.error());
  }
  return UserFolderLock(*handle);
}

} // namespace kestrune::server
