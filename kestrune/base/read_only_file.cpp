/*
 * Serves reads at an offset from memory or from a slice of another source, refusing any range that
 * is not wholly inside.
 */
#include "kestrune/base/read_only_file.h"

#include <cstring>

namespace kestrune::base {

std::expected<void, std::error_code>
ByteSource::check_range(std::uint64_t size, std::uint64_t offset, std::size_t length) {
  // Subtracting avoids the overflow that offset + length could have: with size 10 and offset 8,
  // length 3 exceeds the 2 left.
  if (offset > size || length > size - offset) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  return {};
}

std::expected<void, std::error_code> MemoryBytes::read_at(std::uint64_t offset,
                                                          std::span<std::uint8_t> out) const {
  if (auto inside = check_range(bytes_.size(), offset, out.size()); !inside) {
    return inside;
  }
  if (!out.empty()) {
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
  }
  return {};
}

std::expected<void, std::error_code> ByteSlice::read_at(std::uint64_t offset,
                                                        std::span<std::uint8_t> out) const {
  // Checked against the slice's own size, or a read could run on into the bytes behind it.
  if (auto inside = check_range(size_, offset, out.size()); !inside) {
    return inside;
  }
  return whole_->read_at(offset_ + offset, out);
}

} // namespace kestrune::base
