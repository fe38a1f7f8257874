/*
 * Serializes a container in memory as a header, a section table and the section bodies, with
 * integers stored low byte first. The constructor turns the metadata into text at once, the other
 * setters only collect state, and bytes() works out the layout afresh on each call, so a builder
 * can be extended and rendered again. write() passes that string to the file layer and returns its
 * error unchanged.
 */
#include "tools/container_writer/container_writer.h"

#include "kestrune/base/file_io.h"

#include <cstdio>

namespace kestrune::tools {
namespace {

void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
}

void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
}

std::string toml_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the < 0x20 test;
    // as unsigned it is copied through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (byte < 0x20 || byte == 0x7F) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04X", byte);
        out += escape;
      } else {
        out.push_back(c);
      }
    }
  }
  return out + "\"";
}

constexpr std::uint64_t align8(std::uint64_t n) { return (n + 7) & ~std::uint64_t{7}; }

} // namespace

std::string render_metadata(const format::Metadata& metadata) {
  std::string out;
  out += "name = " + toml_string(metadata.name) + "\n";
  out += "license = " + toml_string(metadata.license) + "\n";
  out += "attribution = " + toml_string(metadata.attribution) + "\n";
  out += "source = " + toml_string(metadata.source) + "\n";
  out += "version = " + toml_string(metadata.version) + "\n";
  out += "entries = " + std::to_string(metadata.entries) + "\n";
  out += "generator = " + toml_string(metadata.generator) + "\n";
  return out;
}

ContainerBuilder::ContainerBuilder(format::ContainerKind kind, format::Metadata metadata)
    : kind_(kind), metadata_text_(render_metadata(metadata)) {}

ContainerBuilder& ContainerBuilder::add_section(format::SectionTag tag, std::string_view bytes) {
  sections_.push_back(Section{tag, std::string(bytes)});
  return *this;
}

ContainerBuilder& ContainerBuilder::set_metadata_text(std::string text) {
  metadata_text_ = std::move(text);
  // Also undoes an earlier omit_metadata(): the later of the two calls decides.
  with_metadata_ = true;
  return *this;
}

ContainerBuilder& ContainerBuilder::omit_metadata() {
  with_metadata_ = false;
  return *this;
}

std::string ContainerBuilder::bytes() const {
  std::vector<const Section*> all;
  // Declared outside the if because the list keeps its address until the bodies are written.
  const Section meta{format::section_tag("META"), metadata_text_};
  if (with_metadata_) {
    all.push_back(&meta);
  }
  for (const Section& section : sections_) {
    all.push_back(&section);
  }

  std::string out(format::kContainerMagic);
  put_u16(out, format::kContainerVersion);
  put_u16(out, static_cast<std::uint16_t>(kind_));
  put_u32(out, static_cast<std::uint32_t>(all.size()));
  out.append(16, '\0');

  // Offsets are fixed before any body is written, so the size constants must match the bytes
  // emitted here (24 per table entry). With a 32-byte header and two sections of 5 and 10 bytes,
  // the bodies start at 80 and, after 85 is rounded up, at 88.
  std::uint64_t offset = align8(format::kHeaderSize + format::kSectionEntrySize * all.size());
  for (const Section* section : all) {
    put_u32(out, section->tag.value);
    put_u32(out, 0);
    put_u64(out, offset);
    put_u64(out, section->bytes.size());
    offset = align8(offset + section->bytes.size());
  }
  // Has to pad by the same rule as the offset loop, or the table would point at the wrong bytes.
  // Padding goes before a body, so the file ends right after the last one.
  for (const Section* section : all) {
    out.resize(align8(out.size()), '\0');
    out += section->bytes;
  }
  return out;
}

std::expected<void, std::error_code> ContainerBuilder::write(const std::filesystem::path& path) const {
  return base::write_file_atomically(path, bytes());
}

} // namespace kestrune::tools
