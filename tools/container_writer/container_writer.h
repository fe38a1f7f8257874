// The container writer: a producer of .zk files outside the programs (data builders and tests
// use it; kestrune_server and kestrune_settings never link it). It lays the sections out in the
// order given, each at the next offset that is a multiple of 8, after the section table.
//
//   tools::ContainerBuilder builder(format::ContainerKind::Dictionary, {.name = "sample"});
//   builder.add_section(format::section_tag("TEXT"), words);
//   builder.add_table(format::section_tag("INDX"), std::span<const IndexRecord>(records));
//   auto written = builder.write(path);
#pragma once

#include "kestrune/format/container.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace kestrune::tools {

// The META text of a record: TOML with every string escaped, keys in their declared order.
std::string render_metadata(const format::Metadata& metadata);

class ContainerBuilder {
public:
  ContainerBuilder(format::ContainerKind kind, format::Metadata metadata);

  // Adds a section of raw bytes; tags should be unique (of duplicates the reader keeps the last).
  ContainerBuilder& add_section(format::SectionTag tag, std::string_view bytes);

  // Adds a table of records in their in-file (little-endian, in-place) form.
  template <class R> ContainerBuilder& add_table(format::SectionTag tag, std::span<const R> records) {
    static_assert(std::is_trivially_copyable_v<R>);
    return add_section(tag, std::string_view(reinterpret_cast<const char*>(records.data()),
                                             records.size_bytes()));
  }

  // Replaces the META text (by default the rendered metadata), for files with extra keys.
  ContainerBuilder& set_metadata_text(std::string text);
  // Leaves META out (for files the readers must refuse).
  ContainerBuilder& omit_metadata();

  // The whole file.
  std::string bytes() const;
  std::expected<void, std::error_code> write(const std::filesystem::path& path) const;

private:
  struct Section {
    format::SectionTag tag;
    std::string bytes;
  };

  format::ContainerKind kind_;
  std::string metadata_text_;
  bool with_metadata_ = true;
  std::vector<Section> sections_;
};

} // namespace kestrune::tools
