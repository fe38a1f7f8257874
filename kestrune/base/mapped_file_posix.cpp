#include "kestrune/base/mapped_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::base {

std::expected<std::shared_ptr<const MappedFile>, std::error_code>
MappedFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(std::error_code(error, std::system_category()));
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size == 0) {
    ::close(fd);
    return from_memory(nullptr, nullptr, 0);
  }
  void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  const int error = errno;
  ::close(fd); // the mapping stays valid without the descriptor
  if (address == MAP_FAILED) {
    return std::unexpected(std::error_code(error, std::system_category()));
  }
  std::shared_ptr<const void> owner(address,
                                    [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
  return from_memory(std::move(owner), static_cast<const std::uint8_t*>(address), size);
}

} // namespace kestrune::base
