/*
 * Finds a section by its tag and gives access to its bytes in place, as text whose UTF-8 is
 * checked once here or as a raw span.
 */
#include "kestrune/format/section_view.h"

#include "kestrune/base/text.h"

namespace kestrune::format {

std::expected<TextView, ContainerError> container_text_section(const Container& container,
                                                               SectionTag tag) {
  auto range = container.section_range(tag);
  if (!range) {
    return std::unexpected(ContainerError::missing_section(tag));
  }
  // The shared_ptr is copied into the range, so the TextView keeps the mapping alive by itself.
  internal::MappedRange mapped{container.mapping(), range->offset, range->length};
  // The bounds test comes first because the UTF-8 check reads the whole range.
  if (!mapped.inside_mapping() ||
      !base::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(mapped.begin()),
                                            static_cast<std::size_t>(mapped.length)))) {
    return std::unexpected(ContainerError::malformed_section(tag, std::string(kTextNotUtf8)));
  }
  return TextView(std::move(mapped));
}

std::expected<std::span<const std::uint8_t>, ContainerError>
container_section(const Container& container, SectionTag tag) {
  auto range = container.section_range(tag);
  if (!range) {
    return std::unexpected(ContainerError::missing_section(tag));
  }
  return std::span<const std::uint8_t>(container.mapping()->data() + range->offset,
                                       static_cast<std::size_t>(range->length));
}

} // namespace kestrune::format
