// kestrune_zk_info: opens a container file with the programs' own reader and prints its kind,
// metadata and sections.
//
//   kestrune_zk_info FILE.zk [KIND]     (KIND defaults to the one in the header)
#include "kestrune/format/container.h"

#include "kestrune/base/file_io.h"

#include <algorithm>
#include <cstdio>
#include <vector>

// Exits with 2 for wrong usage and 1 when the file cannot be identified or opened; nothing goes to
// stdout until the container has opened.
int main(int argc, char** argv) {
  using namespace kestrune;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: kestrune_zk_info FILE.zk [KIND]\n");
    return 2;
  }
  const std::filesystem::path path = argv[1];
  if (!format::is_container_file(path)) {
    std::fprintf(stderr, "%s: not a container file\n", argv[1]);
    return 1;
  }

  std::optional<format::ContainerKind> kind;
  if (argc == 3) {
    // Tries the values 1 to 6 and stops at the first whose name equals the argument. A name that
    // matches none leaves kind empty, which is reported below.
    for (std::uint16_t v = 1; v <= 6 && !kind; ++v) {
      if (format::container_kind_name(static_cast<format::ContainerKind>(v)) == argv[2]) {
        kind = static_cast<format::ContainerKind>(v);
      }
    }
  } else if (auto bytes = base::read_file(path); bytes && bytes->size() >= 12) {
    // The kind is the little-endian pair at bytes 10 and 11, so 03 00 gives 3; the size test above
    // keeps index 11 in range. The unsigned char casts stop a byte of 0x80 or more from being
    // sign-extended, and the shift binds tighter than the |. An unreadable or shorter file leaves
    // kind empty.
    kind = format::container_kind_from_value(
        static_cast<std::uint16_t>(static_cast<unsigned char>((*bytes)[10]) |
                                   static_cast<unsigned char>((*bytes)[11]) << 8));
  }
  if (!kind) {
    std::fprintf(stderr, "%s: unknown container kind\n", argv[1]);
    return 1;
  }

  auto container = format::open_container(path, *kind);
  if (!container) {
    std::fprintf(stderr, "%s: %s\n", argv[1], format::container_error_text(container.error()).c_str());
    return 1;
  }
  const format::Metadata& meta = container->metadata();
  std::printf("kind: %s\n", std::string(format::container_kind_name(container->kind())).c_str());
  std::printf("name: %s\nlicense: %s\nattribution: %s\nsource: %s\nversion: %s\n", meta.name.c_str(),
              meta.license.c_str(), meta.attribution.c_str(), meta.source.c_str(),
              meta.version.c_str());
  std::printf("entries: %llu\ngenerator: %s\n", static_cast<unsigned long long>(meta.entries),
              meta.generator.c_str());

  // The offset comes first in the pair so that sorting gives file order. An empty section can
  // share its offset with the next one, and such ties are ordered by tag value.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> sections;
  for (const auto& [tag, range] : container->sections()) {
    sections.emplace_back(range.offset, tag);
  }
  std::sort(sections.begin(), sections.end());
  for (const auto& [offset, tag] : sections) {
    // Dereferenced without a test because the tag was just taken from this container's own section
    // list.
    const auto range = *container->section_range(format::SectionTag{tag});
    std::printf("section %s: offset %llu, %llu bytes\n",
                format::section_tag_text(format::SectionTag{tag}).c_str(),
                static_cast<unsigned long long>(offset),
                static_cast<unsigned long long>(range.length));
  }
  return 0;
}
