// A file that lives in memory, for the readers that take a path (the container readers map
// their file): each fuzz input is written to it whole and the reader opens it by its path.
//
//   static fuzz::MemoryFile file;
//   file.assign(data, size);
//   auto dictionary = dictionary::map_dictionary(file.path());
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace kestrune::fuzz {

class MemoryFile {
public:
  MemoryFile();
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Replaces the file's content.
  void assign(const std::uint8_t* data, std::size_t size);
  const std::filesystem::path& path() const { return path_; }

private:
  int fd_ = -1;
  std::filesystem::path path_;
};

} // namespace kestrune::fuzz
