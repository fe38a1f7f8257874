// Read-only bytes shared by reference count: a whole installed data file, or bytes held in
// memory. Readers hold a std::shared_ptr<const MappedFile> for as long as they read in place;
// the last reference releases the bytes. The reference count is atomic, so a file opened on
// one thread may be used and released on another.
//
// What a file opened here holds never changes, whatever is later done to the file: on Windows
// it is a mapping (a mapped file cannot be cut short there, and a copy over it is refused),
// elsewhere a private copy read from the file (there a mapping of a file cut short in place
// kills the reader with SIGBUS at its next page).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>

namespace kestrune::base {

// The error of a file that changed while it was read: "the file changed while it was read".
std::error_code file_changed_error();

class MappedFile {
public:
  // The whole file, read-only; the file itself is closed before this returns. An empty file
  // gives no bytes. A file written to while it is read gives file_changed_error().
  static std::expected<std::shared_ptr<const MappedFile>, std::error_code>
  open(const std::filesystem::path& path);

  // Bytes kept alive by `owner` (which may be null when the bytes are static), for data built
  // in memory and for tests.
  static std::shared_ptr<const MappedFile> from_memory(std::shared_ptr<const void> owner,
                                                       const std::uint8_t* data, std::size_t size);
  // A copy of `bytes` in an 8-byte aligned buffer, as a page-aligned mapping would be.
  static std::shared_ptr<const MappedFile> copy_of(std::span<const std::uint8_t> bytes);
  static std::shared_ptr<const MappedFile> copy_of(std::string_view bytes);

  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
  MappedFile(const std::uint8_t* data, std::size_t size, std::shared_ptr<const void> owner);

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::shared_ptr<const void> owner_; // unmaps or frees the bytes when the last user goes
};

} // namespace kestrune::base
