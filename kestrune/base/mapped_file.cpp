/*
 * Builds the shared byte objects that do not come from opening a file, and the error for a file
 * that changed during reading. Both copying forms end in from_memory, which pairs a pointer and
 * size with the owner that keeps them valid.
 */
#include "kestrune/base/mapped_file.h"

#include <cstring>

namespace kestrune::base {
namespace {

class FileErrorCategory final : public std::error_category {
public:
  const char* name() const noexcept override { return "kestrune.file"; }
  std::string message(int) const override { return "the file changed while it was read"; }
};

} // namespace

std::error_code file_changed_error() {
  // An error_code keeps a pointer to its category and compares categories by address, so there
  // must be one lasting instance.
  static const FileErrorCategory category;
  return std::error_code(1, category);
}

MappedFile::MappedFile(const std::uint8_t* data, std::size_t size,
                       std::shared_ptr<const void> owner)
    : data_(data), size_(size), owner_(std::move(owner)) {}

MappedFile::~MappedFile() = default;

std::shared_ptr<const MappedFile> MappedFile::from_memory(std::shared_ptr<const void> owner,
                                                          const std::uint8_t* data,
                                                          std::size_t size) {
  // make_shared cannot reach the private constructor.
  return std::shared_ptr<const MappedFile>(new MappedFile(data, size, std::move(owner)));
}

std::shared_ptr<const MappedFile> MappedFile::copy_of(std::span<const std::uint8_t> bytes) {
  // u64 elements give the buffer the 8-byte alignment of a page-aligned mapping.
  const std::size_t words = (bytes.size() + 7) / 8;
  // 9 bytes take 2 words; empty input still gets one, so data() is not null.
  std::shared_ptr<std::uint64_t[]> buffer(new std::uint64_t[words > 0 ? words : 1]());
  if (!bytes.empty()) {
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(buffer.get());
  // The owner shares the buffer's reference count, so the array is freed with its last user.
  return from_memory(std::shared_ptr<const void>(buffer, buffer.get()), data, bytes.size());
}

std::shared_ptr<const MappedFile> MappedFile::copy_of(std::string_view bytes) {
  return copy_of(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               bytes.size()));
}

} // namespace kestrune::base
