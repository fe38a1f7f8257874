// Positional reads of installed data, for a file too large to copy whole before it is known
// to be wanted (a model's weights): the reader reads and checks the file's header first, then
// reads only what it keeps, straight into memory of its own, so that a file refused for its
// header costs little more than the header.
//
//   auto file = ReadOnlyFile::open(path);          // ByteSource
//   ... (*file)->read_at(0, header) ... (*file)->read_at(offset, into) ...
//   if (auto same = (*file)->check_unchanged(); !same) return same.error();
//
// ByteSource is also what a reader of bytes already in memory is given (MemoryBytes), or of a
// part of a file (ByteSlice), and what a test gives it to count what it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>

#include "kestrune/base/mapped_file.h"

namespace kestrune::base {

class ByteSource {
public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `out` with the bytes from `offset` on. A range past size() is an error; bytes
  // missing at the end (a file cut short since it was opened) give file_changed_error().
  virtual std::expected<void, std::error_code> read_at(std::uint64_t offset,
                                                       std::span<std::uint8_t> out) const = 0;

protected:
  // The range check of read_at: invalid_argument when `length` bytes from `offset` run past
  // `size`, in arithmetic that cannot wrap.
  static std::expected<void, std::error_code> check_range(std::uint64_t size, std::uint64_t offset,
                                                          std::size_t length);
};

// Bytes in memory (a container section, a file read whole), kept alive by `owner`.
class MemoryBytes final : public ByteSource {
public:
  MemoryBytes(std::shared_ptr<const MappedFile> owner, std::span<const std::uint8_t> bytes)
      : owner_(std::move(owner)), bytes_(bytes) {}

  std::uint64_t size() const override { return bytes_.size(); }
  std::expected<void, std::error_code> read_at(std::uint64_t offset,
                                               std::span<std::uint8_t> out) const override;

private:
  std::shared_ptr<const MappedFile> owner_;
  std::span<const std::uint8_t> bytes_;
};

// The bytes from `offset` on, `size` of them, of another source (a section of a container
// file), which the caller has checked to lie inside it.
class ByteSlice final : public ByteSource {
public:
  ByteSlice(std::shared_ptr<const ByteSource> whole, std::uint64_t offset, std::uint64_t size)
      : whole_(std::move(whole)), offset_(offset), size_(size) {}

  std::uint64_t size() const override { return size_; }
  std::expected<void, std::error_code> read_at(std::uint64_t offset,
                                               std::span<std::uint8_t> out) const override;

private:
  std::shared_ptr<const ByteSource> whole_;
  std::uint64_t offset_;
  std::uint64_t size_;
};

// A file open read-only until the object goes. Its size is the one it had when it was opened.
// On Windows the file is opened without write sharing, so no one can write to it meanwhile; on
// Linux a writer can, and check_unchanged tells whether one did.
class ReadOnlyFile final : public ByteSource {
public:
  static std::expected<std::shared_ptr<const ReadOnlyFile>, std::error_code>
  open(const std::filesystem::path& path);

  ~ReadOnlyFile() override;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  std::uint64_t size() const override { return size_; }
  std::expected<void, std::error_code> read_at(std::uint64_t offset,
                                               std::span<std::uint8_t> out) const override;

  // file_changed_error() when the file was written to since it was opened (its identity, size
  // or times moved, or it holds bytes past its size): what was read from it may then mix two
  // versions of the file. Call it once everything wanted has been read.
  std::expected<void, std::error_code> check_unchanged() const;

private:
  struct State; // the platform's look at the open file, taken when it was opened

  ReadOnlyFile(std::intptr_t handle, std::uint64_t size, std::unique_ptr<const State> state);

  std::intptr_t handle_;
  std::uint64_t size_;
  std::unique_ptr<const State> state_;
};

} // namespace kestrune::base
