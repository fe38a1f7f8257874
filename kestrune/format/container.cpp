/*
 * Reads the header, section table and META section of a container, either in a memory mapping or
 * through a ByteSource that fetches byte ranges. Both paths run check_header, read_section_table,
 * meta_range and read_meta in that order, since each step relies on bounds the earlier ones
 * proved. The mapped path hands its mapping to a Container; the other gives a ContainerLayout,
 * whose ranges read_container_text later turns into checked text. Failures travel as
 * ContainerError values, which container_error_text puts into words.
 */
#include "kestrune/format/container.h"

#include "kestrune/base/read_only_file.h"
#include "kestrune/base/text.h"
#include "kestrune/format/section_view.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <vector>

namespace kestrune::format {
namespace {

constexpr SectionTag kMetaTag = section_tag("META");

// Built from single bytes, so the result is little-endian on every host and p needs no alignment:
// bytes 34 12 give 0x1234.
std::uint16_t read_u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would not
// fit a signed int.
std::uint32_t read_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t read_u64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(read_u32(p)) | static_cast<std::uint64_t>(read_u32(p + 4)) << 32;
}

bool aligned(const void* p, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

} // namespace

std::string_view container_kind_name(ContainerKind kind) {
  switch (kind) {
  case ContainerKind::Dictionary: return "Dictionary";
  case ContainerKind::LanguageModel: return "LanguageModel";
  case ContainerKind::Glossary: return "Glossary";
  case ContainerKind::Emoji: return "Emoji";
  case ContainerKind::WordList: return "WordList";
  case ContainerKind::Model: return "Model";
  }
  return "Unknown";
}

// The bounds must follow the enum: a kind numbered above 6 is refused by check_header until the
// upper one is raised.
std::optional<ContainerKind> container_kind_from_value(std::uint16_t value) {
  if (value >= 1 && value <= 6) {
    return static_cast<ContainerKind>(value);
  }
  return std::nullopt;
}

std::string section_tag_text(SectionTag tag) {
  std::string text(4, '?');
  for (int i = 0; i < 4; ++i) {
    // The lowest byte is the first character, matching the order in which read_u32 takes a tag
    // from the file.
    const auto byte = static_cast<unsigned char>(tag.value >> (8 * i));
    if (byte >= 0x21 && byte <= 0x7E) {
      text[static_cast<std::size_t>(i)] = static_cast<char>(byte);
    }
  }
  return text;
}

std::string container_error_text(const ContainerError& error) {
  using Kind = ContainerError::Kind;
  switch (error.kind) {
  case Kind::Io: return "io error: " + error.detail;
  case Kind::BadMagic: return "not a .zk file (bad magic)";
  case Kind::UnsupportedVersion:
    return "unsupported .zk format version " + std::to_string(error.found);
  case Kind::WrongKind:
    // The found kind is shown as a number because it may be none of the named kinds.
    return "wrong data kind: expected " + std::string(container_kind_name(error.expected)) +
           ", found " + std::to_string(error.found);
  case Kind::Truncated: return "file is truncated or section table is out of bounds";
  case Kind::MissingSection: return "missing section " + section_tag_text(error.tag);
  case Kind::MalformedSection:
    return "malformed section " + section_tag_text(error.tag) + ": " + error.detail;
  case Kind::MetadataToml: return "metadata is not valid TOML: " + error.detail;
  }
  return {};
}

Metadata clone_metadata(const Metadata& metadata) { return metadata; }

// A miss is an empty optional here, while layout_section turns the same miss into a
// missing-section error.
std::optional<SectionRange> Container::section_range(SectionTag tag) const {
  const auto found = sections_.find(tag.value);
  if (found == sections_.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::expected<Container, ContainerError> open_container(const std::filesystem::path& path,
                                                        ContainerKind expected) {
  auto mapping = base::MappedFile::open(path);
  if (!mapping) {
    return std::unexpected(ContainerError::io(mapping.error().message()));
  }
  return open_container_mapping(std::move(*mapping), expected);
}

namespace {

// The checks of the header (`head`: the file's first min(length, kHeaderSize) bytes); the
// number of sections.
std::expected<std::uint64_t, ContainerError>
check_header(std::span<const std::uint8_t> head, std::uint64_t length, ContainerKind expected) {
  // A file too short for the header (an empty one included) is simply not a container.
  if (length < kHeaderSize ||
      std::memcmp(head.data(), kContainerMagic.data(), kContainerMagic.size()) != 0) {
    return std::unexpected(ContainerError::bad_magic());
  }
  // The version is judged before the kind and the count, whose places in the header hold only for
  // this version.
  const std::uint16_t version = read_u16(head.data() + 8);
  if (version != kContainerVersion) {
    return std::unexpected(ContainerError::unsupported_version(version));
  }
  const std::uint16_t kind = read_u16(head.data() + 10);
  // An unknown number and a known but unwanted kind give the same error, which carries the raw
  // number.
  if (!container_kind_from_value(kind) || kind != static_cast<std::uint16_t>(expected)) {
    return std::unexpected(ContainerError::wrong_kind(expected, kind));
  }
  // Held in 64 bits so that the product in the next check cannot wrap, even for the largest 32-bit
  // count.
  const std::uint64_t count = read_u32(head.data() + 12);
  // Proves that the whole table lies in the file; read_section_table reads its entries without
  // testing this again.
  if (length < kHeaderSize + kSectionEntrySize * count) {
    return std::unexpected(ContainerError::truncated());
  }
  return count;
}

// The section table (`table`: `count` entries) of a file of `length` bytes.
std::expected<std::unordered_map<std::uint32_t, SectionRange>, ContainerError>
read_section_table(const std::uint8_t* table, std::uint64_t count, std::uint64_t length) {
  std::unordered_map<std::uint32_t, SectionRange> sections;
  sections.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    // An entry has its tag at byte 0, its offset at 8 and its length at 16; bytes 4 to 7 are not
    // looked at.
    const std::uint8_t* entry = table + kSectionEntrySize * i;
    const std::uint32_t tag = read_u32(entry);
    const std::uint64_t offset = read_u64(entry + 8);
    const std::uint64_t size = read_u64(entry + 16);
    // The size is compared with what remains after the offset, since offset + size could wrap
    // round to a small number. In a file of 100 bytes, offset 96 leaves 4, so size 8 is refused
    // and size 4 accepted. The test of offset > length must come first, or the subtraction itself
    // would wrap.
    if (offset % 8 != 0 || offset > length || size > length - offset) {
      return std::unexpected(ContainerError::truncated());
    }
    sections[tag] = SectionRange{offset, size}; // of duplicate tags the last entry wins
  }
  return sections;
}

std::expected<SectionRange, ContainerError>
meta_range(const std::unordered_map<std::uint32_t, SectionRange>& sections) {
  const auto meta = sections.find(kMetaTag.value);
  if (meta == sections.end()) {
    return std::unexpected(ContainerError::missing_section(kMetaTag));
  }
  return meta->second;
}

std::expected<Metadata, ContainerError> read_meta(std::string_view meta_text) {
  // Checked before parsing, so wrong encoding is reported as a malformed META section and not as a
  // TOML error.
  if (!base::is_valid_utf8(meta_text)) {
    return std::unexpected(ContainerError::malformed_section(kMetaTag, "metadata is not UTF-8"));
  }
  auto metadata = parse_metadata(meta_text);
  if (!metadata) {
    return std::unexpected(ContainerError::metadata_toml(metadata.error()));
  }
  // The explicit move matters: *metadata is an lvalue and would otherwise be copied into the
  // result.
  return std::move(*metadata);
}

// Fills `out` from `offset` of `source`; a read that fails is the container's I/O error.
std::expected<void, ContainerError>
read_exactly(const base::ByteSource& source, std::uint64_t offset, std::span<std::uint8_t> out) {
  if (auto read = source.read_at(offset, out); !read) {
    return std::unexpected(ContainerError::io(read.error().message()));
  }
  return {};
}

// The bytes of `range` of `source`, as text to be checked.
std::expected<std::string, ContainerError> read_range(const base::ByteSource& source,
                                                      SectionRange range) {
  // The range comes from read_section_table, so this allocation is no larger than the file.
  std::string text(static_cast<std::size_t>(range.length), '\0');
  if (auto read =
          read_exactly(source, range.offset,
                       std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
      !read) {
    return std::unexpected(std::move(read.error()));
  }
  return text;
}

} // namespace

std::expected<Container, ContainerError>
open_container_mapping(std::shared_ptr<const base::MappedFile> mapping, ContainerKind expected) {
  // The pointer stays valid after the mapping is moved into the Container, as moving a shared
  // pointer keeps the same object alive.
  const std::uint8_t* data = mapping->data();
  const std::uint64_t length = mapping->size();

  // An empty file skips this test and gets the same bad-magic error from check_header.
  if (length > 0 && !aligned(data, 4)) {
    return std::unexpected(ContainerError::bad_magic());
  }
  auto count =
      check_header(std::span(data, std::min<std::uint64_t>(length, kHeaderSize)), length, expected);
  if (!count) {
    return std::unexpected(std::move(count.error()));
  }
  // Asked only after check_header has shown that the file reaches this address.
  if (!aligned(data + kHeaderSize, 8)) {
    return std::unexpected(ContainerError::truncated());
  }
  auto sections = read_section_table(data + kHeaderSize, *count, length);
  if (!sections) {
    return std::unexpected(std::move(sections.error()));
  }
  const auto meta = meta_range(*sections);
  if (!meta) {
    return std::unexpected(meta.error());
  }
  auto metadata =
      read_meta(std::string_view(reinterpret_cast<const char*>(data + meta->offset), meta->length));
  if (!metadata) {
    return std::unexpected(std::move(metadata.error()));
  }
  return Container(std::move(*metadata), std::move(mapping), std::move(*sections), expected);
}

// Makes the same checks as open_container_mapping on copies of the header, the table and META,
// leaving the other sections unread. Alignment is not tested, because the fields are assembled
// byte by byte.
std::expected<ContainerLayout, ContainerError> read_container_layout(const base::ByteSource& source,
                                                                     ContainerKind expected) {
  const std::uint64_t length = source.size();
  std::array<std::uint8_t, kHeaderSize> head{};
  // Capped at the file's length, so a short file is reported as bad magic and not as a failed
  // read.
  const std::span<std::uint8_t> head_read(head.data(),
                                          std::min<std::uint64_t>(length, kHeaderSize));
  if (auto read = read_exactly(source, 0, head_read); !read) {
    return std::unexpected(std::move(read.error()));
  }
  auto count = check_header(head_read, length, expected);
  if (!count) {
    return std::unexpected(std::move(count.error()));
  }
  // No larger than the file, as the header check made sure.
  std::vector<std::uint8_t> table(static_cast<std::size_t>(kSectionEntrySize * *count));
  if (auto read = read_exactly(source, kHeaderSize, table); !read) {
    return std::unexpected(std::move(read.error()));
  }
  // The length is the whole file's, not the table's, because section offsets count from the start
  // of the file.
  auto sections = read_section_table(table.data(), *count, length);
  if (!sections) {
    return std::unexpected(std::move(sections.error()));
  }
  const auto meta = meta_range(*sections);
  if (!meta) {
    return std::unexpected(meta.error());
  }
  const auto meta_text = read_range(source, *meta);
  if (!meta_text) {
    return std::unexpected(meta_text.error());
  }
  auto metadata = read_meta(*meta_text);
  if (!metadata) {
    return std::unexpected(std::move(metadata.error()));
  }
  return ContainerLayout{.metadata = std::move(*metadata), .sections = std::move(*sections)};
}

std::expected<SectionRange, ContainerError> layout_section(const ContainerLayout& layout,
                                                           SectionTag tag) {
  const auto range = layout.sections.find(tag.value);
  if (range == layout.sections.end()) {
    return std::unexpected(ContainerError::missing_section(tag));
  }
  return range->second;
}

// The layout must come from this same source, since its ranges were checked against that source's
// length alone.
std::expected<std::string, ContainerError>
read_container_text(const base::ByteSource& source, const ContainerLayout& layout, SectionTag tag) {
  const auto range = layout_section(layout, tag);
  if (!range) {
    return std::unexpected(range.error());
  }
  auto text = read_range(source, *range);
  if (!text) {
    return text;
  }
  if (!base::is_valid_utf8(*text)) {
    return std::unexpected(ContainerError::malformed_section(tag, std::string(kTextNotUtf8)));
  }
  return text;
}

// Looks at the first eight bytes alone; version, kind and sections are left to the functions that
// open the container.
bool is_container_file(const std::filesystem::path& path) {
  // std::ifstream repeats interrupted reads itself.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return false;
  }
  char magic[8];
  // A file of fewer than eight bytes makes the read fail and so counts as no container.
  if (!file.read(magic, sizeof magic)) {
    return false;
  }
  // The size is passed because the array has no terminating zero.
  return std::string_view(magic, sizeof magic) == kContainerMagic;
}

} // namespace kestrune::format
