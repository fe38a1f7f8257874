// The container file (".zk"): a 32-byte header, a table of tagged sections and the section
// bytes, all little-endian, read in place from the whole file opened read-only
// (base::MappedFile). The programs only read containers; tools/container_writer produces them.
//
//   auto container = format::open_container(path, format::ContainerKind::Dictionary);
//   if (!container) return wrap(container.error());
//   auto words = format::container_text_section(*container, format::section_tag("TEXT"));
//   auto index = container->table<IndexRecord>(format::section_tag("INDX"));
#pragma once

#include "kestrune/base/mapped_file.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrune::base {
class ByteSource;
} // namespace kestrune::base

namespace kestrune::format {

inline constexpr std::string_view kContainerMagic = "KESTRUNE";
inline constexpr std::uint16_t kContainerVersion = 1;
inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kSectionEntrySize = 24;

enum class ContainerKind : std::uint16_t {
  Dictionary = 1,
  LanguageModel = 2,
  Glossary = 3,
  Emoji = 4,
  WordList = 5,
  Model = 6,
};

// "Dictionary", "LanguageModel", ...
std::string_view container_kind_name(ContainerKind kind);
// The kind with this header value, if it is one of 1 to 6.
std::optional<ContainerKind> container_kind_from_value(std::uint16_t value);

// The four tag bytes in file order, read as one little-endian u32 ("META" is 0x4154454D).
struct SectionTag {
  std::uint32_t value = 0;
  friend bool operator==(SectionTag, SectionTag) = default;
};

constexpr SectionTag section_tag(std::string_view four) {
  return four.size() == 4
             ? SectionTag{static_cast<std::uint32_t>(static_cast<unsigned char>(four[0])) |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(four[1])) << 8 |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(four[2])) << 16 |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(four[3])) << 24}
             : throw "a section tag has four bytes";
}

// The tag as four characters in file order, each byte outside 0x21..0x7E shown as '?'.
std::string section_tag_text(SectionTag tag);

// The required META record, read from the root table of its TOML text.
struct Metadata {
  std::string name;
  std::string license;
  std::string attribution;
  std::string source;
  std::string version;
  std::uint64_t entries = 0;
  std::string generator;

  friend bool operator==(const Metadata&, const Metadata&) = default;
};

// Parses META's TOML text; the error is the TOML reader's message.
std::expected<Metadata, std::string> parse_metadata(std::string_view text);
Metadata clone_metadata(const Metadata& metadata);

struct ContainerError {
  enum class Kind {
    Io,
    BadMagic,
    UnsupportedVersion,
    WrongKind,
    Truncated,
    MissingSection,
    MalformedSection,
    MetadataToml,
  };

  Kind kind = Kind::Io;
  std::string detail;                                 // Io, MalformedSection, MetadataToml
  std::uint16_t found = 0;                            // UnsupportedVersion, WrongKind
  ContainerKind expected = ContainerKind::Dictionary; // WrongKind
  SectionTag tag;                                     // MissingSection, MalformedSection

  static ContainerError io(std::string text) { return make(Kind::Io, std::move(text)); }
  static ContainerError bad_magic() { return make(Kind::BadMagic); }
  static ContainerError unsupported_version(std::uint16_t version) {
    ContainerError e = make(Kind::UnsupportedVersion);
    e.found = version;
    return e;
  }
  static ContainerError wrong_kind(ContainerKind expected, std::uint16_t found) {
    ContainerError e = make(Kind::WrongKind);
    e.expected = expected;
    e.found = found;
    return e;
  }
  static ContainerError truncated() { return make(Kind::Truncated); }
  static ContainerError missing_section(SectionTag tag) {
    ContainerError e = make(Kind::MissingSection);
    e.tag = tag;
    return e;
  }
  static ContainerError malformed_section(SectionTag tag, std::string message) {
    ContainerError e = make(Kind::MalformedSection, std::move(message));
    e.tag = tag;
    return e;
  }
  static ContainerError metadata_toml(std::string text) {
    return make(Kind::MetadataToml, std::move(text));
  }

  friend bool operator==(const ContainerError&, const ContainerError&) = default;

private:
  static ContainerError make(Kind kind, std::string detail = {}) {
    ContainerError e;
    e.kind = kind;
    e.detail = std::move(detail);
    return e;
  }
};

std::string container_error_text(const ContainerError& error);
inline std::string to_string(const ContainerError& error) {
  return container_error_text(error);
}

template <class R> class TableView;

// Where a section lies in the file; validated to lie inside it.
struct SectionRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// An opened container: immutable; its views hold their own reference on the mapping and may
// outlive it.
class Container {
public:
  const Metadata& metadata() const { return metadata_; }
  ContainerKind kind() const { return kind_; }
  const std::shared_ptr<const base::MappedFile>& mapping() const { return mapping_; }
  const std::unordered_map<std::uint32_t, SectionRange>& sections() const { return sections_; }
  std::optional<SectionRange> section_range(SectionTag tag) const;

  // The section as a table of records R (defined in section_view.h).
  template <class R> std::expected<TableView<R>, ContainerError> table(SectionTag tag) const;

private:
  friend std::expected<Container, ContainerError>
      open_container_mapping(std::shared_ptr<const base::MappedFile>, ContainerKind);
  Container(Metadata metadata, std::shared_ptr<const base::MappedFile> mapping,
            std::unordered_map<std::uint32_t, SectionRange> sections, ContainerKind kind)
      : metadata_(std::move(metadata)), mapping_(std::move(mapping)),
        sections_(std::move(sections)), kind_(kind) {}

  Metadata metadata_;
  std::shared_ptr<const base::MappedFile> mapping_;
  std::unordered_map<std::uint32_t, SectionRange> sections_;
  ContainerKind kind_;
};

// Maps and validates the file; `expected` is the kind the caller reads.
std::expected<Container, ContainerError> open_container(const std::filesystem::path& path,
                                                        ContainerKind expected);

// The same checks over bytes already mapped or held in memory.
std::expected<Container, ContainerError>
open_container_mapping(std::shared_ptr<const base::MappedFile> mapping, ContainerKind expected);

// Where a container's sections lie, with its metadata: what open_container checks, read
// through `source` without the sections themselves, for a reader that then reads only the
// sections it wants (a model's weights). The same checks and errors as open_container.
struct ContainerLayout {
  Metadata metadata;
  std::unordered_map<std::uint32_t, SectionRange> sections;
};

std::expected<ContainerLayout, ContainerError> read_container_layout(const base::ByteSource& source,
                                                                     ContainerKind expected);

// Where section `tag` of that layout lies: MissingSection when it has none.
std::expected<SectionRange, ContainerError> layout_section(const ContainerLayout& layout,
                                                           SectionTag tag);

// A text section of that layout read from `source`: MissingSection, or MalformedSection when
// its bytes are not valid UTF-8, as container_text_section says.
std::expected<std::string, ContainerError>
read_container_text(const base::ByteSource& source, const ContainerLayout& layout, SectionTag tag);

// True when the file's first eight bytes are the magic; false when it cannot be read or is
// shorter. Only the magic is tested.
bool is_container_file(const std::filesystem::path& path);

} // namespace kestrune::format
