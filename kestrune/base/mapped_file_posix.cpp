#include "kestrune/base/mapped_file.h"

#include "kestrune/base/internal/file_snapshot.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Here the bytes are a private copy of the file, not a mapping of it. A mapping would show
// whatever a writer does to the file later, and once the file is cut short (`cp` over it
// truncates it in place) the next read of a page past its new end kills the process with
// SIGBUS. The copy holds the file as it was read, whatever happens to the file afterwards.

namespace kestrune::base {
namespace internal {
namespace {

std::error_code last_error() {
  return std::error_code(errno, std::system_category());
}

// A page fault costs far more than copying its page, so a large copy is read into huge pages:
// its memory is a whole number of them, which also places it on a huge-page boundary. The
// slack after the file's end is less than half of what a file of 1 MiB or more holds.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
constexpr std::size_t kHugePagesFrom = std::size_t{1} << 20;

std::size_t memory_length(std::size_t size) {
  return size < kHugePagesFrom ? size
                               : (size + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

} // namespace

bool same_file_state(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

std::expected<std::size_t, std::error_code> read_at(int fd, std::uint8_t* out, std::size_t size,
                                                    std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(last_error());
    }
    if (n == 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// A file that goes on past its size, or whose state moved while it was read, was written to
// meanwhile: what was read may mix two versions.
std::expected<void, std::error_code> check_file_unchanged(int fd, std::uint64_t size,
                                                          const struct stat& before) {
  std::uint8_t extra = 0;
  auto more = read_at(fd, &extra, 1, size);
  if (!more) {
    return std::unexpected(more.error());
  }
  struct stat after {};
  if (::fstat(fd, &after) != 0) {
    return std::unexpected(last_error());
  }
  if (*more != 0 || !same_file_state(before, after)) {
    return std::unexpected(file_changed_error());
  }
  return {};
}

std::expected<std::shared_ptr<const MappedFile>, std::error_code>
read_file_snapshot(int fd, const struct stat& before) {
  const auto size = static_cast<std::size_t>(before.st_size);
  std::uint8_t extra = 0;
  if (size == 0) {
    auto more = read_at(fd, &extra, 1, 0);
    if (!more) {
      return std::unexpected(more.error());
    }
    if (*more != 0) {
      return std::unexpected(file_changed_error());
    }
    return MappedFile::from_memory(nullptr, nullptr, 0);
  }
  // Memory of its own mapping: page-aligned as a file mapping is, returned whole when the last
  // reader goes, and made read-only once it is filled.
  const std::size_t length = memory_length(size);
  void* address =
      ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (address == MAP_FAILED) {
    return std::unexpected(last_error());
  }
  std::shared_ptr<const void> owner(
      address, [length](const void* p) { ::munmap(const_cast<void*>(p), length); });
  if (size >= kHugePagesFrom) {
    (void)::madvise(address, length, MADV_HUGEPAGE);
  }
  auto* bytes = static_cast<std::uint8_t*>(address);
  auto read = read_at(fd, bytes, size, 0);
  if (!read) {
    return std::unexpected(read.error());
  }
  // A file that ends early was cut short meanwhile.
  if (*read != size) {
    return std::unexpected(file_changed_error());
  }
  if (auto same = check_file_unchanged(fd, size, before); !same) {
    return std::unexpected(same.error());
  }
  (void)::mprotect(address, length, PROT_READ);
  return MappedFile::from_memory(std::move(owner), bytes, size);
}

} // namespace internal

std::expected<std::shared_ptr<const MappedFile>, std::error_code>
MappedFile::open(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return std::unexpected(internal::last_error());
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const auto error = internal::last_error();
    ::close(fd);
    return std::unexpected(error);
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  }
  auto snapshot = internal::read_file_snapshot(fd, info);
  ::close(fd);
  return snapshot;
}

} // namespace kestrune::base
