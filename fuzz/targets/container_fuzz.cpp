// The container reader on any bytes, as each of the six kinds: a file it accepts must answer
// every section query without reading outside itself.
#include <cstddef>
#include <cstdint>

#include "kestrune/base/mapped_file.h"
#include "kestrune/format/container.h"
#include "kestrune/format/section_view.h"

using namespace kestrune;

// Opens one copy of the input under each kind in turn and reads every listed section of whatever
// opens as raw bytes, text and 32-bit records. The metadata parser then gets the same input
// directly, whether or not a container opened.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto mapping = base::MappedFile::copy_of(std::span<const std::uint8_t>(data, size));
  for (std::uint16_t value = 1; value <= 6; ++value) {
    // The result is dereferenced unchecked, so each number from 1 to 6 must name a kind.
    const auto kind = format::container_kind_from_value(value);
    auto container = format::open_container_mapping(mapping, *kind);
    if (!container) {
      (void)format::to_string(container.error());
      continue;
    }
    for (const auto& [tag, range] : container->sections()) {
      const format::SectionTag section{tag};
      (void)format::section_tag_text(section);
      if (auto bytes = format::container_section(*container, section)) {
        // Volatile keeps the compiler from dropping the loop, so every byte is really read.
        volatile std::uint8_t sink = 0;
        for (const std::uint8_t byte : *bytes) {
          sink = sink ^ byte;
        }
      }
      if (auto text = format::container_text_section(*container, section)) {
        (void)text->as_str().size();
      }
      // Tried whatever the section's tag or length, so a refusal is an ordinary outcome.
      if (auto table = container->table<std::uint32_t>(section)) {
        volatile std::uint32_t sink = 0;
        for (const std::uint32_t word : table->records()) {
          sink = sink + word;
        }
      }
    }
  }
  (void)format::parse_metadata(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
