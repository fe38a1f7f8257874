/*
 * Keeps one anonymous in-memory file and refills it for each input; its /proc path names the open
 * descriptor, so it works only while the object lives and inside this process.
 */
#include "fuzz/support/memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kestrune::fuzz {

MemoryFile::MemoryFile() {
  fd_ = ::memfd_create("kestrune-fuzz", MFD_CLOEXEC);
  if (fd_ < 0) {
    std::abort();
  }
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() {
  ::close(fd_);
}

void MemoryFile::assign(const std::uint8_t* data, std::size_t size) {
  // Emptying first leaves no tail of a longer earlier input.
  if (::ftruncate(fd_, 0) != 0) {
    std::abort();
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) {
      std::abort();
    }
    done += static_cast<std::size_t>(n);
  }
}

} // namespace kestrune::fuzz
