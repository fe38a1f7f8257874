/*
 * Takes the lock with flock on a freshly opened descriptor and gives it up by closing that
 * descriptor.
 */
#include "apps/server/startup/user_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kestrune::server {

void UserFolderLock::release() {
  if (handle_ != kNoHandle) {
    ::close(static_cast<int>(handle_)); // closing the descriptor lets the lock go
    handle_ = kNoHandle;
  }
}

namespace internal {

std::expected<std::intptr_t, UserFolderLockError>
take_lock_file(const std::filesystem::path& path) {
  // O_CLOEXEC keeps a program started by exec from inheriting the descriptor and holding the lock
  // after the server ends; O_NOFOLLOW makes the open fail when the file itself is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return std::unexpected(UserFolderLockError{.message = std::system_category().message(errno)});
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Kept before close, which may overwrite errno.
    const int code = errno;
    ::close(fd);
    if (code == EWOULDBLOCK) {
      return std::unexpected(UserFolderLockError{.kind = UserFolderLockError::Kind::Held});
    }
    return std::unexpected(UserFolderLockError{.message = std::system_category().message(code)});
  }
  return fd;
}

} // namespace internal
} // namespace kestrune::server
