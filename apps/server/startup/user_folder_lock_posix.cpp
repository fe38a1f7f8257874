#include "apps/server/startup/user_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace kestrune::server {

UserFolderLock::UserFolderLock(UserFolderLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

UserFolderLock& UserFolderLock::operator=(UserFolderLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

UserFolderLock::~UserFolderLock() {
  release();
}

void UserFolderLock::release() {
  if (handle_ >= 0) {
    ::close(static_cast<int>(handle_)); // closing the descriptor lets the lock go
    handle_ = -1;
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
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return std::unexpected(UserFolderLockError{.message = std::system_category().message(errno)});
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    ::close(fd);
    if (code == EWOULDBLOCK) {
      return std::unexpected(UserFolderLockError{.kind = UserFolderLockError::Kind::Held});
    }
    return std::unexpected(UserFolderLockError{.message = std::system_category().message(code)});
  }
  return UserFolderLock(fd);
}

} // namespace kestrune::server
