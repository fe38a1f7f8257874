// Views of container sections that never copy: a UTF-8 TextView, raw bytes, and a TableView of
// fixed-size little-endian records read in place. Both views can also own their data, so a
// dictionary or model read from a text file has the same shape as one mapped from a container.
//
// A record type R is trivially copyable, at most 4-byte aligned, and its sizeof is its size in
// the file (the build targets are little-endian, so records are read in place).
#pragma once

#include "kestrune/base/fatal.h"
#include "kestrune/format/container.h"

#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kestrune::format {

static_assert(std::endian::native == std::endian::little,
              "container records are read in place as little-endian");

inline constexpr std::string_view kMappedTableInvariant =
    "mapped table was validated when the container was opened";

namespace internal {

// A validated range of a shared mapping.
struct MappedRange {
  std::shared_ptr<const base::MappedFile> mapping;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;

  bool inside_mapping() const {
    return mapping && offset <= mapping->size() && length <= mapping->size() - offset;
  }
  const std::uint8_t* begin() const { return mapping->data() + offset; }
};

} // namespace internal

class TextView {
public:
  TextView() = default;
  // The text is kept on the heap, so views of it stay valid when the TextView is moved.
  static TextView owned(std::string text) {
    return TextView(std::make_shared<const std::string>(std::move(text)));
  }

  // The text; constant time, no second UTF-8 check for a mapped view.
  std::string_view as_str() const {
    if (const auto* text = std::get_if<std::shared_ptr<const std::string>>(&data_)) {
      return *text ? std::string_view(**text) : std::string_view();
    }
    const auto& range = std::get<internal::MappedRange>(data_);
    return {reinterpret_cast<const char*>(range.begin()), static_cast<std::size_t>(range.length)};
  }
  bool is_mapped() const { return std::holds_alternative<internal::MappedRange>(data_); }

private:
  friend std::expected<TextView, ContainerError> container_text_section(const Container&,
                                                                        SectionTag);
  explicit TextView(std::shared_ptr<const std::string> text) : data_(std::move(text)) {}
  explicit TextView(internal::MappedRange range) : data_(std::move(range)) {}

  std::variant<std::shared_ptr<const std::string>, internal::MappedRange> data_;
};

template <class R> class TableView {
  static_assert(std::is_trivially_copyable_v<R>, "records are read in place");
  static_assert(alignof(R) <= 4, "mapped records are only 4-byte aligned");

public:
  TableView() : data_(std::vector<R>()) {}
  static TableView owned(std::vector<R> records) { return TableView(std::move(records)); }

  // The records; constant time.
  std::span<const R> records() const {
    if (const auto* list = std::get_if<std::vector<R>>(&data_)) {
      return *list;
    }
    const auto& range = std::get<internal::MappedRange>(data_);
    if (!range.inside_mapping() || reinterpret_cast<std::uintptr_t>(range.begin()) % 4 != 0 ||
        range.length % sizeof(R) != 0) {
      base::fatal(kMappedTableInvariant);
    }
    return {reinterpret_cast<const R*>(range.begin()),
            static_cast<std::size_t>(range.length / sizeof(R))};
  }
  std::size_t size() const { return records().size(); }
  bool is_mapped() const { return std::holds_alternative<internal::MappedRange>(data_); }

private:
  friend class Container;
  explicit TableView(std::vector<R> records) : data_(std::move(records)) {}
  explicit TableView(internal::MappedRange range) : data_(std::move(range)) {}

  std::variant<std::vector<R>, internal::MappedRange> data_;
};

inline constexpr std::string_view kTextNotUtf8 = "text is not valid UTF-8";
inline constexpr std::string_view kTableMisaligned =
    "length is not a multiple of the element size or misaligned";

// The section as a mapped TextView; MalformedSection when its bytes are not valid UTF-8.
std::expected<TextView, ContainerError> container_text_section(const Container& container,
                                                               SectionTag tag);

// The section's bytes, borrowed from the mapping for as long as the container lives.
std::expected<std::span<const std::uint8_t>, ContainerError>
container_section(const Container& container, SectionTag tag);

template <class R>
std::expected<TableView<R>, ContainerError> Container::table(SectionTag tag) const {
  auto range = section_range(tag);
  if (!range) {
    return std::unexpected(ContainerError::missing_section(tag));
  }
  internal::MappedRange mapped{mapping_, range->offset, range->length};
  if (!mapped.inside_mapping() || reinterpret_cast<std::uintptr_t>(mapped.begin()) % 4 != 0 ||
      mapped.length % sizeof(R) != 0) {
    return std::unexpected(ContainerError::malformed_section(tag, std::string(kTableMisaligned)));
  }
  return TableView<R>(std::move(mapped));
}

} // namespace kestrune::format
