/*
 * Checks the glossary from its text form to its container file. The first tests parse single sense
 * fields and whole texts, including the errors that carry a line number. The fixture then supplies
 * three parsed entries, which are built into a container, written, and compared with the file by
 * check_glossary_container. The last test alters the bytes between building and writing, to see
 * that the check refuses a bad offset.
 */
#include "tools/data/builders/glossary_container.h"

#include "tools/data/tests/temp_folder.h"

#include "kestrune/base/file_io.h"
#include "kestrune/format/section_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::tools::data {
namespace {

using ::testing::ElementsAre;

// Leaving out the reading gives nullopt, which is not the same as an empty reading when senses are
// compared.
GlossSense sense(std::string tag, std::string text, std::optional<std::string> reading = {}) {
  return {.part_of_speech = std::move(tag), .text = std::move(text), .reading = std::move(reading)};
}

TEST(GlossSense, ReadsTagTextAndReading) {
  struct Case {
    std::string_view field;
    GlossSense expected;
  };
  // A tag is recognised in either case, with extra dots dropped, and some spellings are mapped to
  // a shorter one: "MW." becomes "m" and "interj." becomes "int". Text after a bar becomes the
  // reading, with the spaces around the bar trimmed.
  const Case cases[] = {
      {"n. apple", sense("n", "apple")},
      {"N. apple", sense("n", "apple")},
      {"adj.. red", sense("adj", "red")},
      {"MW. piece", sense("m", "piece")},
      {"interj. hello", sense("int", "hello")},
      {"vt. to run", sense("", "vt. to run")},     // no tag of ours: all text
      {"e.g. example", sense("", "e.g. example")}, // an abbreviation, not a tag
      {"n.apple", sense("", "n.apple")},           // no space after the dot
      {"n. 勉強|べんきょう", sense("n", "勉強", "べんきょう")},
      {"學校 | がっこう ", sense("", "學校", "がっこう")},
      {"either|", sense("", "either|")}, // nothing after the bar
      {"|かな", sense("", "", "かな")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_gloss_sense(c.field), c.expected) << c.field;
  }
}

TEST(GlossaryText, KeepsTwoSensesAndTheLaterLineOfAWord) {
  // The first 苹果 line has a CRLF ending and blank fields before its sense, and must still parse,
  // although the last line then replaces its senses. The 跑 line has four senses, of which the
  // first two are kept.
  auto entries = parse_glossary_text("# header\r\n"
                                     "\n"
                                     "苹果\t\t \tn. apple\r\n"
                                     "跑\tv. run\tn. race\tn. third\tn. fourth\n"
                                     "苹果\tn. apple tree\n");
  ASSERT_TRUE(entries.has_value()) << entries.error();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].word, "苹果");
  EXPECT_THAT((*entries)[0].senses, ElementsAre(sense("n", "apple tree")));
  EXPECT_THAT((*entries)[1].senses, ElementsAre(sense("v", "run"), sense("n", "race")));
}

TEST(GlossaryText, NamesTheFirstBadLine) {
  EXPECT_EQ(parse_glossary_text("# one\n\n苹果\n").error(), "line 3: missing senses");
  // Fields that are present but empty do not count as senses.
  EXPECT_EQ(parse_glossary_text("苹果\t\t\n").error(), "line 1: missing senses");
}

// Parses the entries afresh on each call, so the builder and the check get equal but separate
// lists. They cover one and two senses, and a sense with neither tag nor reading ("barely").
class GlossaryContainer : public ::testing::Test {
protected:
  std::vector<GlossEntry> entries() const {
    return *parse_glossary_text("勉强\tn. 勉強|べんきょう\tbarely\n"
                                "学校\tn. 学校|がっこう\n"
                                "安静\tadj. 静か|しずか\tn. 安静|あんせい\n");
  }
  testing::TempFolder folder_;
  // Declared after folder_, which must be initialised first.
  std::filesystem::path path_ = folder_ / "glossary.zk";
};

TEST_F(GlossaryContainer, AnswersEveryWordWithItsSenses) {
  auto builder = glossary_container(entries(), {.name = "ja"});
  ASSERT_TRUE(builder.has_value()) << builder.error();
  ASSERT_TRUE(builder->write(path_).has_value());
  const auto checked = check_glossary_container(entries(), path_);
  EXPECT_TRUE(checked.has_value()) << checked.error();

  // Opened as a plain container, below the glossary level, to look at the stored sections
  // themselves.
  auto container = format::open_container(path_, format::ContainerKind::Glossary);
  ASSERT_TRUE(container.has_value());
  // Counts words, not senses: the three words have five senses between them.
  EXPECT_EQ(container->metadata().entries, 3u);
  // Texts met twice (学校, the tag n) are stored once.
  const std::string arena(
      format::container_text_section(*container, format::section_tag("TEXT"))->as_str());
  // 学校 is both a word and the text of its own sense; first and last occurrence coincide when it is
  // stored once.
  EXPECT_EQ(arena.find("学校"), arena.rfind("学校"));
}

TEST_F(GlossaryContainer, AnEmptyGlossaryIsValid) {
  ASSERT_TRUE(glossary_container({}, {.name = "empty"})->write(path_).has_value());
  EXPECT_TRUE(check_glossary_container({}, path_).has_value());
}

TEST_F(GlossaryContainer, CheckRefusesASenseOutsideTheArena) {
  auto builder = glossary_container(entries(), {.name = "ja"});
  ASSERT_TRUE(builder.has_value());
  // The container below is opened on a copy of these bytes, so changing them later leaves it
  // untouched, while its section offsets still apply here.
  std::string bytes = builder->bytes();
  // Point the last sense record's reading one byte past the end of TEXT.
  auto container = format::open_container_mapping(base::MappedFile::copy_of(bytes),
                                                  format::ContainerKind::Glossary);
  ASSERT_TRUE(container.has_value());
  const auto text = *container->section_range(format::section_tag("TEXT"));
  const auto senses = *container->section_range(format::section_tag("SENS"));
  // Offsets into TEXT run from 0 to length - 1, so the length itself is the smallest value that
  // lies outside.
  const std::uint32_t past_end = static_cast<std::uint32_t>(text.length);
  std::memcpy(bytes.data() + senses.offset + senses.length - 20 + 4, &past_end, 4);
  ASSERT_TRUE(base::write_file_atomically(path_, bytes).has_value());
  EXPECT_EQ(check_glossary_container(entries(), path_).error(),
            "corrupt glossary file: sense points outside the arena");
}

} // namespace
} // namespace kestrune::tools::data
