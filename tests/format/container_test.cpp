/*
 * Builds .zk containers in memory, damages chosen bytes, and checks how they are opened, refused
 * and described. The builder lays out a valid file, the put helpers overwrite header or
 * section-table fields, and the result goes to open_container_mapping over mapped memory or to
 * read_container_layout over a byte source. Both readers must give the same error text for the
 * same bytes. Later tests cover files on disk, the metadata parser against its writer, error texts
 * and section alignment.
 */
#include "kestrune/format/container.h"

#include "kestrune/base/read_only_file.h"
#include "kestrune/format/section_view.h"

#include "tests/support/temp_dir.h"
#include "tools/container_writer/container_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kestrune::format {
namespace {

using testing::TempDir;

constexpr SectionTag kText = section_tag("TEXT");

// The builder puts META first, so entry(0) is META and entry(1) is TEXT. The damage cases below
// patch entries by that position.
std::string minimal_container(ContainerKind kind = ContainerKind::Dictionary) {
  tools::ContainerBuilder builder(kind, Metadata{.name = "sample"});
  builder.add_section(kText, "你好");
  return builder.bytes();
}

// Overwrites existing bytes, low byte first: version 2 at offset 8 becomes 02 00. None of the put
// helpers grows the string, so the whole field must already lie inside it.
void put_u16(std::string& bytes, std::size_t at, std::uint16_t v) {
  bytes[at] = static_cast<char>(v & 0xFF);
  bytes[at + 1] = static_cast<char>(v >> 8);
}

void put_u32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put_u64(std::string& bytes, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Byte offset of section-table entry `i`.
std::size_t entry(std::size_t i) { return kHeaderSize + kSectionEntrySize * i; }

// The container is opened on a copy, so it does not depend on the caller's string, which may be a
// temporary.
std::expected<Container, ContainerError> open_bytes(const std::string& bytes,
                                                    ContainerKind kind = ContainerKind::Dictionary) {
  return open_container_mapping(base::MappedFile::copy_of(bytes), kind);
}

std::string error_text(const std::expected<Container, ContainerError>& opened) {
  return opened ? std::string("opened") : container_error_text(opened.error());
}

// The same checks through positional reads of the file, as a model is read.
std::string layout_error_text(const std::string& bytes, ContainerKind kind) {
  // The span only borrows the string, so bytes must outlive source. Plain text is returned, and
  // nothing that points into the string leaves the function.
  const base::MemoryBytes source(
      nullptr, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  const auto layout = read_container_layout(source, kind);
  return layout ? std::string("opened") : container_error_text(layout.error());
}

// The first check that fails decides the text. Version 0 together with kind 9 is reported as a
// version error, which fixes the order of those two checks.
TEST(OpenContainer, RefusesFilesInTheOrderOfItsChecks) {
  struct Case {
    const char* what;
    std::function<std::string()> bytes;
    ContainerKind expected;
    std::string text;
  };
  // The cases patch version at 8, kind at 10 and entry count at 12; within a section entry, the
  // offset is at 8 and the length at 16. Section offsets 12 and 4 lie inside the file but are not
  // multiples of 8, and they give the same text as a range past the end.
  const std::vector<Case> cases = {
      {"other magic", [] { std::string b = minimal_container(); b[0] = 'X'; return b; },
       ContainerKind::Dictionary, "not a .zk file (bad magic)"},
      {"32 zero bytes", [] { return std::string(32, '\0'); }, ContainerKind::Dictionary,
       "not a .zk file (bad magic)"},
      {"version 2", [] { std::string b = minimal_container(); put_u16(b, 8, 2); return b; },
       ContainerKind::Dictionary, "unsupported .zk format version 2"},
      {"version checked before kind",
       [] { std::string b = minimal_container(); put_u16(b, 8, 0); put_u16(b, 10, 9); return b; },
       ContainerKind::Dictionary, "unsupported .zk format version 0"},
      {"kind 7", [] { std::string b = minimal_container(); put_u16(b, 10, 7); return b; },
       ContainerKind::LanguageModel, "wrong data kind: expected LanguageModel, found 7"},
      {"kind 1 for a model", [] { return minimal_container(ContainerKind::Dictionary); },
       ContainerKind::LanguageModel, "wrong data kind: expected LanguageModel, found 1"},
      {"glossary for a dictionary", [] { return minimal_container(ContainerKind::Glossary); },
       ContainerKind::Dictionary, "wrong data kind: expected Dictionary, found 3"},
      {"more entries than the file holds",
       [] { std::string b = minimal_container(); put_u32(b, 12, 1000); return b; },
       ContainerKind::Dictionary, "file is truncated or section table is out of bounds"},
      {"an offset of 12",
       [] { std::string b = minimal_container(); put_u64(b, entry(1) + 8, 12); return b; },
       ContainerKind::Dictionary, "file is truncated or section table is out of bounds"},
      {"one byte past the end",
       [] {
         std::string b = minimal_container();
         put_u64(b, entry(1) + 8, 80);
         // The offset 80 is a multiple of 8, so only the end is wrong: 80 + (size - 80 + 1) = size
         // + 1.
         put_u64(b, entry(1) + 16, b.size() - 80 + 1);
         return b;
       },
       ContainerKind::Dictionary, "file is truncated or section table is out of bounds"},
      {"offset + length overflows 64 bits",
       [] {
         std::string b = minimal_container();
         put_u64(b, entry(1) + 8, 8);
         // The length is 2^64 - 8, and adding the offset 8 wraps to 0. A check on the plain 64-bit
         // sum would see an end of 0 and accept the range.
         put_u64(b, entry(1) + 16, ~std::uint64_t{0} - 7);
         return b;
       },
       ContainerKind::Dictionary, "file is truncated or section table is out of bounds"},
      {"a bad entry before a good one with the same tag",
       [] {
         tools::ContainerBuilder builder(ContainerKind::Dictionary, Metadata{.name = "x"});
         builder.add_section(kText, "a").add_section(kText, "b");
         std::string b = builder.bytes();
         // This damages the first TEXT entry and leaves the second valid. A reader that kept the
         // last entry of a tag and checked only that one would miss the fault.
         put_u64(b, entry(1) + 8, 4);
         return b;
       },
       ContainerKind::Dictionary, "file is truncated or section table is out of bounds"},
      {"no META",
       [] {
         tools::ContainerBuilder builder(ContainerKind::Dictionary, Metadata{.name = "x"});
         return builder.omit_metadata().add_section(kText, "x").bytes();
       },
       ContainerKind::Dictionary, "missing section META"},
      {"META not UTF-8",
       [] {
         tools::ContainerBuilder builder(ContainerKind::Dictionary, {});
         // The given text takes the place of rendered metadata. FF cannot occur in UTF-8, and this
         // counts as a malformed section, not as a TOML error.
         return builder.set_metadata_text("name = \"\xFF\"").bytes();
       },
       ContainerKind::Dictionary, "malformed section META: metadata is not UTF-8"},
      {"META without a name",
       [] {
         tools::ContainerBuilder builder(ContainerKind::Dictionary, {});
         return builder.set_metadata_text("license = \"MIT\"\n").bytes();
       },
       ContainerKind::Dictionary, "metadata is not valid TOML: missing field `name`"},
  };
  for (const Case& c : cases) {
    const std::string bytes = c.bytes();
    EXPECT_EQ(error_text(open_bytes(bytes, c.expected)), c.text) << c.what;
    EXPECT_EQ(layout_error_text(bytes, c.expected), c.text) << c.what << ", read in place";
  }
}

TEST(OpenContainer, EveryFileShorterThanTheHeaderIsBadMagic) {
  const std::string full = minimal_container();
  // A prefix of 20 bytes holds the whole magic and still gives BadMagic, not the truncated error:
  // a header cut short at any length is not taken for a .zk file.
  for (std::size_t size = 0; size < kHeaderSize; ++size) {
    const auto opened = open_bytes(full.substr(0, size));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, ContainerError::Kind::BadMagic) << size;
    EXPECT_EQ(layout_error_text(full.substr(0, size), ContainerKind::Dictionary),
              "not a .zk file (bad magic)")
        << size;
  }
}

TEST(OpenContainer, MisalignedMappingsFailTheAlignmentChecks) {
  const std::string bytes = minimal_container();
  // A 1-byte aligned start fails the header check; a 4-byte aligned one passes it and fails
  // the section table's 8-byte check.
  std::string shifted = std::string(1, '\0') + bytes;
  const auto copy1 = base::MappedFile::copy_of(shifted);
  // From data() + 1 on lies a complete, valid container of the right length, so the address alone
  // causes the refusal.
  const auto view1 = base::MappedFile::from_memory(copy1, copy1->data() + 1, bytes.size());
  EXPECT_EQ(error_text(open_container_mapping(view1, ContainerKind::Dictionary)),
            "not a .zk file (bad magic)");
  std::string shifted4 = std::string(4, '\0') + bytes;
  const auto copy4 = base::MappedFile::copy_of(shifted4);
  const auto view4 = base::MappedFile::from_memory(copy4, copy4->data() + 4, bytes.size());
  EXPECT_EQ(error_text(open_container_mapping(view4, ContainerKind::Dictionary)),
            "file is truncated or section table is out of bounds");
}

TEST(OpenContainer, AcceptsWhatTheFormatAllows) {
  // An empty section whose offset is the file length.
  std::string bytes = minimal_container();
  // Rounds the size up to a multiple of 8, for example 93 to (93 + 7) / 8 * 8 = 96. The offset set
  // next equals the file size and must pass the alignment check.
  bytes.resize((bytes.size() + 7) / 8 * 8, '\0');
  put_u64(bytes, entry(1) + 8, bytes.size());
  put_u64(bytes, entry(1) + 16, 0);
  auto opened = open_bytes(bytes);
  ASSERT_TRUE(opened) << error_text(opened);
  EXPECT_EQ(container_text_section(*opened, kText)->as_str(), "");

  // Of two META entries the second one is the metadata.
  tools::ContainerBuilder twice(ContainerKind::Model, Metadata{.name = "first"});
  // The builder also writes its own META with the name "first", so the file has two entries with
  // this tag.
  twice.add_section(section_tag("META"), "name = \"second\"");
  auto second = open_bytes(twice.bytes(), ContainerKind::Model);
  ASSERT_TRUE(second) << error_text(second);
  EXPECT_EQ(second->metadata().name, "second");

  // Reserved bytes are not read.
  std::string reserved = minimal_container();
  // Header bytes 16 to 31 follow the entry count; bytes 4 to 7 of an entry lie between its tag and
  // its offset. A reader that demanded zeros there would refuse this file.
  for (std::size_t i = 16; i < 32; ++i) reserved[i] = '\x5A';
  for (std::size_t i = 4; i < 8; ++i) reserved[entry(0) + i] = '\x5A';
  EXPECT_TRUE(open_bytes(reserved));
}

TEST(ReadContainerLayout, GivesTheSectionsAndTheirTextsReadInPlace) {
  tools::ContainerBuilder builder(ContainerKind::Model, Metadata{.name = "model"});
  // E9 starts a three-byte UTF-8 sequence that never continues. The layout is still read without
  // error; the fault shows only when the text of LATN is asked for.
  builder.add_section(kText, "你好").add_section(section_tag("LATN"), "\xE9");
  const std::string bytes = builder.bytes();
  const base::MemoryBytes source(
      nullptr, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  auto layout = read_container_layout(source, ContainerKind::Model);
  ASSERT_TRUE(layout) << container_error_text(layout.error());
  EXPECT_EQ(layout->metadata.name, "model");
  auto opened = open_bytes(bytes, ContainerKind::Model);
  ASSERT_TRUE(opened);
  EXPECT_EQ(layout->sections.size(), opened->sections().size());

  EXPECT_EQ(read_container_text(source, *layout, kText), "你好");
  EXPECT_EQ(container_error_text(read_container_text(source, *layout, section_tag("LATN")).error()),
            "malformed section LATN: text is not valid UTF-8");
  EXPECT_EQ(container_error_text(read_container_text(source, *layout, section_tag("NONE")).error()),
            "missing section NONE");
}

TEST(OpenContainer, OpensAFileAndItsViewsOutliveIt) {
  TempDir dir;
  const auto path = dir / "dict.zk";
  tools::ContainerBuilder builder(ContainerKind::Dictionary,
                                  Metadata{.name = "示例", .license = "CC0", .entries = 3});
  ASSERT_TRUE(builder.add_section(kText, "你好世界").write(path));

  TextView text;
  {
    auto container = open_container(path, ContainerKind::Dictionary);
    ASSERT_TRUE(container) << error_text(container);
    EXPECT_EQ(container->kind(), ContainerKind::Dictionary);
    EXPECT_EQ(container->metadata().name, "示例");
    EXPECT_EQ(container->metadata().entries, 3u);
    // The copied view must keep the mapping alive by itself: container is destroyed at the end of
    // this block, and the text is read after it.
    text = *container_text_section(*container, kText);
  }
  EXPECT_TRUE(text.is_mapped());
  EXPECT_EQ(text.as_str(), "你好世界");

  const auto missing = open_container(dir / "absent.zk", ContainerKind::Dictionary);
  ASSERT_FALSE(missing);
  // A file that is not there is an Io error, while an empty one is refused for its magic. Only the
  // start of the message is compared, since the rest comes from the system.
  EXPECT_EQ(missing.error().kind, ContainerError::Kind::Io);
  EXPECT_TRUE(error_text(missing).starts_with("io error: ")) << error_text(missing);
  EXPECT_EQ(error_text(open_container(dir.write("empty.zk", ""), ContainerKind::Dictionary)),
            "not a .zk file (bad magic)");
}

// A missing file and a directory give false, not an error. True does not mean that the file opens:
// the 8 bytes of magic.zk are shorter than a header, and open_container would refuse them.
TEST(IsContainerFile, TestsOnlyTheMagic) {
  TempDir dir;
  EXPECT_FALSE(is_container_file(dir / "absent.zk"));
  EXPECT_FALSE(is_container_file(dir.write("short.zk", "KESTR")));
  EXPECT_FALSE(is_container_file(dir.write("dict.tsv", "你好\tni hao\t10\n")));
  EXPECT_TRUE(is_container_file(dir.write("magic.zk", "KESTRUNE")));
  EXPECT_TRUE(is_container_file(dir.write("bad-version.zk", "KESTRUNE\x09\x00 and more")));
  std::filesystem::create_directory(dir / "folder.zk");
  EXPECT_FALSE(is_container_file(dir / "folder.zk"));
}

TEST(Metadata, ReadsTheRootTableWithDefaults) {
  auto only_name = parse_metadata("name = \"sample\"");
  ASSERT_TRUE(only_name);
  EXPECT_EQ(*only_name, Metadata{.name = "sample"});

  auto full = parse_metadata(
      "name = \"词典\"\nlicense = \"MIT\"\nattribution = \"a\"\nsource = \"s\"\n"
      "version = \"1.0\"\nentries = 42\ngenerator = \"g\"\n"
      "extra = [1, 2]\nunknown = 1.5\n[table]\nkey = \"skipped\"\n");
  ASSERT_TRUE(full) << full.error();
  // The values stand in the order name, license, attribution, source, version, entries, generator.
  // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(*full, (Metadata{"词典", "MIT", "a", "s", "1.0", 42, "g"}));

  // TOML integers are signed 64-bit: the largest count a file can state is 2^63 - 1.
  auto big = parse_metadata("name = \"x\"\nentries = 9223372036854775807\n");
  ASSERT_TRUE(big) << big.error();
  EXPECT_EQ(big->entries, 9223372036854775807ull);
  // 2^64 - 1 is outside that range, and the parse fails instead of wrapping or clamping the count.
  EXPECT_FALSE(parse_metadata("name = \"x\"\nentries = 18446744073709551615\n"));

  // A known key of the wrong type or a negative or fractional count fails the whole parse; the
  // field does not fall back to its default.
  for (const char* bad : {"name = 1", "entries = \"3\"\nname = \"x\"", "name = \"x\"\nentries = -1",
                          "name = \"x\"\nentries = 1.5", "name = \"x\"\nlicense = 3",
                          "name = ", "[name]\nx = 1"}) {
    EXPECT_FALSE(parse_metadata(bad)) << bad;
  }
  // This is the bare message; container_error_text puts "metadata is not valid TOML: " in front of
  // it.
  EXPECT_EQ(parse_metadata("license = \"MIT\"").error(), "missing field `name`");
  EXPECT_EQ(clone_metadata(*big), *big);
}

TEST(Metadata, TheWriterRendersWhatTheReaderReads) {
  // TOML does not allow a raw quote, backslash, newline or control character 01 in a one-line
  // basic string, so the writer must escape them for the text to parse back.
  const Metadata metadata{.name = "quote \" backslash \\ newline \n tab \t 岚舟",
                          .license = "CC BY-SA 4.0",
                          .attribution = "\x01 control",
                          .source = "",
                          .version = "2026.12",
                          .entries = 500000,
                          .generator = "kestrune_zk_write"};
  auto parsed = parse_metadata(tools::render_metadata(metadata));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(*parsed, metadata);
}

TEST(ContainerError, DisplayTexts) {
  const SectionTag odd{0xFF004241}; // bytes 41 42 00 FF
  struct Case {
    ContainerError error;
    std::string text;
  };
  // The kind that was found is passed as a raw number, because a file may hold a value that no
  // enumerator has, such as 0 here.
  const std::vector<Case> cases = {
      {ContainerError::io("No such file or directory"), "io error: No such file or directory"},
      {ContainerError::bad_magic(), "not a .zk file (bad magic)"},
      {ContainerError::unsupported_version(65535), "unsupported .zk format version 65535"},
      {ContainerError::wrong_kind(ContainerKind::Glossary, 0),
       "wrong data kind: expected Glossary, found 0"},
      {ContainerError::truncated(), "file is truncated or section table is out of bounds"},
      {ContainerError::missing_section(odd), "missing section AB??"},
      {ContainerError::malformed_section(section_tag("SUCC"), "x"), "malformed section SUCC: x"},
      {ContainerError::metadata_toml("bad"), "metadata is not valid TOML: bad"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(container_error_text(c.error), c.text);
    EXPECT_EQ(to_string(c.error), c.text);
  }
  EXPECT_EQ(section_tag("META").value, 0x4154454Du);
  EXPECT_EQ(section_tag_text(section_tag("META")), "META");
  // 7E and 21 are shown as they are; space (20) and DEL (7F), their neighbours outside that range,
  // become '?'.
  EXPECT_EQ(section_tag_text(SectionTag{0x7F20217E}), "~!??"); // 7E 21 20 7F
  // The values next to the valid range, 0 and 7, must give nullopt and not an enum value without a
  // name.
  for (std::uint16_t v = 1; v <= 6; ++v) {
    EXPECT_EQ(container_kind_from_value(v), static_cast<ContainerKind>(v));
  }
  EXPECT_EQ(container_kind_from_value(0), std::nullopt);
  EXPECT_EQ(container_kind_from_value(7), std::nullopt);
  EXPECT_EQ(container_kind_name(ContainerKind::WordList), "WordList");
}

TEST(ContainerWriter, PlacesEverySectionAtAMultipleOfEight) {
  tools::ContainerBuilder builder(ContainerKind::Glossary, Metadata{.name = "g"});
  // Lengths of 3 and 13 end off the 8-byte grid, so a section placed straight after one of them
  // would be misaligned without padding.
  builder.add_section(section_tag("TEXT"), "abc").add_section(section_tag("ENTR"), "")
      .add_section(section_tag("SENS"), std::string(13, 'x'));
  auto opened = open_bytes(builder.bytes(), ContainerKind::Glossary);
  ASSERT_TRUE(opened) << error_text(opened);
  EXPECT_EQ(opened->sections().size(), 4u);
  for (const auto& [tag, range] : opened->sections()) {
    EXPECT_EQ(range.offset % 8, 0u) << section_tag_text(SectionTag{tag});
  }
  // Padding is not counted in the section: the length stays 13, not 16.
  EXPECT_EQ(opened->section_range(section_tag("SENS"))->length, 13u);
}

} // namespace
} // namespace kestrune::format
