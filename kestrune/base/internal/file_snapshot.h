// The POSIX reading behind MappedFile::open, open to the tests of its change checks: the whole
// of an open file as a private copy, or file_changed_error when the file was written to between
// the look at it (`before`, its fstat) and the end of the read. ReadOnlyFile makes the same
// checks with the helpers below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <system_error>

#include "kestrune/base/mapped_file.h"

struct stat;

namespace kestrune::base::internal {

std::expected<std::shared_ptr<const MappedFile>, std::error_code>
read_file_snapshot(int fd, const struct stat& before);

// True when two looks at a file see the same file in the same state: identity, size, times.
bool same_file_state(const struct stat& a, const struct stat& b);

// Reads at `offset` until `size` bytes are in `out` or the file ends; the number read.
std::expected<std::size_t, std::error_code> read_at(int fd, std::uint8_t* out, std::size_t size,
                                                    std::uint64_t offset);

// file_changed_error() when `fd` holds a byte at `size` or its state is no longer `before`.
std::expected<void, std::error_code> check_file_unchanged(int fd, std::uint64_t size,
                                                          const struct stat& before);

} // namespace kestrune::base::internal
