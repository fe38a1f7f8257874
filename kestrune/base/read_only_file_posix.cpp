/*
 * Reads an installed file by position through a POSIX descriptor. Opening takes the descriptor and
 * an fstat record together; later reads are bounded by the size in that record, and the closing
 * check compares the file with it. The object owns the descriptor from construction to
 * destruction.
 */
#include "kestrune/base/read_only_file.h"

#include "kestrune/base/internal/file_snapshot.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::base {

struct ReadOnlyFile::State {
  struct stat opened;
};

namespace {

std::error_code last_error() {
  return std::error_code(errno, std::system_category());
}

int fd_of(std::intptr_t handle) {
  return static_cast<int>(handle);
}

} // namespace

ReadOnlyFile::ReadOnlyFile(std::intptr_t handle, std::uint64_t size,
                           std::unique_ptr<const State> state)
    : handle_(handle), size_(size), state_(std::move(state)) {}

ReadOnlyFile::~ReadOnlyFile() {
  ::close(fd_of(handle_));
}

std::expected<std::shared_ptr<const ReadOnlyFile>, std::error_code>
ReadOnlyFile::open(const std::filesystem::path& path) {
  int fd;
  do {
    // A signal can interrupt the open, so EINTR is tried again; O_CLOEXEC keeps the descriptor out
    // of programs this process execs.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return std::unexpected(last_error());
  }
  auto state = std::make_unique<State>();
  if (::fstat(fd, &state->opened) != 0) {
    // errno is saved first because close may overwrite it.
    const auto error = last_error();
    ::close(fd);
    return std::unexpected(error);
  }
  // A read-only open of a directory succeeds on POSIX, so it has to be refused here.
  if (S_ISDIR(state->opened.st_mode)) {
    ::close(fd);
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  }
  const auto size = static_cast<std::uint64_t>(state->opened.st_size);
  // The constructor is private, which rules out std::make_shared.
  return std::shared_ptr<const ReadOnlyFile>(new ReadOnlyFile(fd, size, std::move(state)));
}

std::expected<void, std::error_code> ReadOnlyFile::read_at(std::uint64_t offset,
                                                           std::span<std::uint8_t> out) const {
  // Tested against the opening size, so that a request past the end is told apart from a file that
  // shrank.
  if (auto inside = check_range(size_, offset, out.size()); !inside) {
    return inside;
  }
  auto read = internal::read_at(fd_of(handle_), out.data(), out.size(), offset);
  if (!read) {
    return std::unexpected(read.error());
  }
  if (*read != out.size()) {
    return std::unexpected(file_changed_error()); // cut short since it was opened
  }
  return {};
}

std::expected<void, std::error_code> ReadOnlyFile::check_unchanged() const {
  return internal::check_file_unchanged(fd_of(handle_), size_, state_->opened);
}

} // namespace kestrune::base
