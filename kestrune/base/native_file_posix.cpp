/*
 * Implements the file primitives with POSIX calls, carrying the descriptor inside a NativeHandle.
 * Failures come back as errno in the system category, and calls interrupted by a signal before
 * doing any work are repeated. Writing, syncing and closing are separate steps, so a caller that
 * wants new content to survive a crash must sync the file before it renames it into place.
 */
#include "kestrune/base/internal/native_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::base::internal {
namespace {

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

int fd_of(NativeHandle handle) { return static_cast<int>(handle); }

} // namespace

std::expected<NativeHandle, std::error_code> native_create(const std::filesystem::path& path) {
  int fd;
  do {
    // An existing file is emptied at once, before anything is written.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return std::unexpected(last_error());
  }
  return static_cast<NativeHandle>(fd);
}

// write() may take fewer bytes than offered, so the rest is offered again until none is left. On
// an error, part of the bytes may already be in the file.
std::expected<void, std::error_code> native_write(NativeHandle handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_of(handle), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(last_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::error_code> native_sync(NativeHandle handle) {
  if (::fsync(fd_of(handle)) != 0) {
    return std::unexpected(last_error());
  }
  return {};
}

std::expected<void, std::error_code> native_close(NativeHandle handle) {
  // An interrupted close counts as done: Linux has already released the descriptor, and a second
  // close could hit one that another thread has just been given.
  if (::close(fd_of(handle)) != 0 && errno != EINTR) {
    return std::unexpected(last_error());
  }
  return {};
}

// rename() swaps the name in one step, so a reader opening `to` finds the old file or the new one.
// Both paths must be on the same file system, or it fails.
std::expected<void, std::error_code> native_replace(const std::filesystem::path& from,
                                                    const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return std::unexpected(last_error());
  }
  // The rename itself lives in the folder: sync it so the new name survives a crash. A folder
  // that cannot be synced does not undo the rename.
  const auto folder = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::expected<std::string, std::error_code> native_read_all(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return std::unexpected(last_error());
  }
  std::string content;
  struct stat info {};
  // The size only saves reallocations; the loop reads to the end, so a file that grows or reports
  // size 0 is still read whole.
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    content.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      // Taken before close(), which may change errno.
      const auto error = last_error();
      ::close(fd);
      return std::unexpected(error);
    }
    if (n == 0) {
      break;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

std::uint32_t native_process_id() { return static_cast<std::uint32_t>(::getpid()); }

} // namespace kestrune::base::internal
