#include "kestrune/base/read_only_file.h"

#include <cstring>

namespace kestrune::base {

std::expected<void, std::error_code> MemoryBytes::read_at(std::uint64_t offset,
                                                          std::span<std::uint8_t> out) const {
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  if (!out.empty()) {
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
  }
  return {};
}

std::expected<void, std::error_code> ByteSlice::read_at(std::uint64_t offset,
                                                        std::span<std::uint8_t> out) const {
  if (offset > size_ || out.size() > size_ - offset) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  return whole_->read_at(offset_ + offset, out);
}

} // namespace kestrune::base
