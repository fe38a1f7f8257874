/*
 * Opens, appends to and closes a log file with POSIX calls, carrying the descriptor in the
 * AppendHandle and retrying an open or write that a signal interrupted.
 */
#include "kestrune/learning/internal/append_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kestrune::learning::internal {

std::expected<AppendHandle, std::error_code> open_append_file(const std::filesystem::path& path) {
  int fd;
  do {
    // O_APPEND moves to the end before each write, so writers sharing the file do not overwrite
    // each other.
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
  return static_cast<AppendHandle>(fd);
}

std::expected<void, std::error_code> append_to_file(AppendHandle handle, std::string_view bytes,
                                                    std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    const ssize_t n =
        ::write(static_cast<int>(handle), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(std::error_code(errno, std::system_category()));
    }
    // A write may take fewer bytes than asked: if 60 of 100 go through, the next round starts at
    // byte 60.
    written += static_cast<std::size_t>(n);
  }
  return {};
}

void close_append_file(AppendHandle handle) {
  ::close(static_cast<int>(handle));
}

} // namespace kestrune::learning::internal
