/*
 * Checks level tables, which map a word to the index of its level. parse_level_table takes the
 * order of levels from an optional header and appends levels it first meets on data lines;
 * level_of_word lower-cases the word, looks it up and, failing that, tries again without one
 * Japanese ending. Levels, the word counts per level and the word map are built together, so tests
 * often check several of them after one parse. check_level_table has to agree with the parser on
 * which texts are good and on the error.
 */
#include "kestrune/translate/level_table.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrune::translate {
namespace {

using ::testing::ElementsAre;

// A failed parse is reported and gives an empty table, so the calling test goes on and its own
// checks fail too.
LevelTable parse_levels(std::string_view text) {
  auto table = parse_level_table(text);
  EXPECT_TRUE(table.has_value()) << (table ? "" : to_string(table.error()));
  return table.value_or(LevelTable{});
}

// The header lists A1, A2 and B1 as 0 to 2, and C2, first seen on a data line, is appended as 3.
// The CR after banana's level is dropped, or "A1\r" would become a level of its own, and the last
// line counts without its LF.
TEST(LevelTable, HeaderOrdersLevelsAndDataLinesAddNewOnes) {
  const LevelTable table = parse_levels("# levels\tA1\tA2\tB1\n"
                                        "# a comment\n"
                                        "\n"
                                        "apple\tA1\n"
                                        "banana\tA1\r\n"
                                        "zeitgeist\tC2\n"
                                        "cherry\tB1");
  EXPECT_THAT(table.levels, ElementsAre("A1", "A2", "B1", "C2"));
  // A2 has no words but keeps its place, so that indexes into levels and level_words match.
  EXPECT_THAT(table.level_words, ElementsAre(2, 0, 1, 1));
  EXPECT_EQ(level_of_word(table, "banana"), std::optional<std::size_t>(0));
  EXPECT_EQ(level_of_word(table, "cherry"), std::optional<std::size_t>(2));
  EXPECT_EQ(level_of_word(table, "zeitgeist"), std::optional<std::size_t>(3));
}

// Apple and apple share one lower-cased key. The second line moves the word to B1, index 1, but
// the counts stay 1 and 0, so level_words may differ from a count taken over the word map.
TEST(LevelTable, RepeatedWordMovesLevelButCountsWhereFirstListed) {
  const LevelTable table = parse_levels("# levels\tA1\tB1\nApple\tA1\napple\tB1\n");
  EXPECT_EQ(level_of_word(table, "apple"), std::optional<std::size_t>(1));
  EXPECT_EQ(level_of_word(table, "APPLE"), std::optional<std::size_t>(1));
  EXPECT_THAT(table.level_words, ElementsAre(1, 0));
  EXPECT_EQ(table.words.size(), 1u);
}

// With no header the levels are listed as they first appear, so B1 comes before A1.
TEST(LevelTable, LevelsWithoutTabAfterHeaderWordAreAComment) {
  const LevelTable table = parse_levels("# levels\n"
                                        "cat\tB1\n"
                                        "dog\tA1\n");
  EXPECT_THAT(table.levels, ElementsAre("B1", "A1"));
  EXPECT_THAT(table.level_words, ElementsAre(1, 1));
}

// The level is not trimmed either: " A1" with its space is a different level from "A1".
TEST(LevelTable, LevelNameIsEverythingAfterTheFirstTab) {
  const LevelTable table = parse_levels("word\tA1\textra\nother\t A1\n");
  EXPECT_THAT(table.levels, ElementsAre("A1\textra", " A1"));
}

TEST(LevelTable, LineWithoutTabRejectsTheTable) {
  const auto table = parse_level_table("# levels\tA1\napple\tA1\n\nlonely\nbanana\tA1\n");
  ASSERT_FALSE(table.has_value());
  EXPECT_EQ(table.error().kind, TranslateError::Kind::Parse);
  EXPECT_EQ(table.error().line, 4u);
  EXPECT_EQ(to_string(table.error()), "line 4: expected `word\\tlevel`");
}

TEST(LevelTable, CheckGivesTheParseOutcomeWithoutBuilding) {
  const std::string_view texts[] = {
      "",
      "# levels\tA1\tA2\napple\tA1\n",
      "# levels\napple\tA1\n",             // a header without a TAB is a comment
      "# levels\tA1\r\napple\tA1\r\n\r\n", // CRLF lines, an empty one among them
      "apple\tA1\n# comment\n\nlonely\nbanana\tA1\n",
      "apple\tA1\nlonely", // the last line has no LF
      "apple\tA1\n \n",    // a blank line is a data line
  };
  for (const std::string_view text : texts) {
    const auto parsed = parse_level_table(text);
    const auto checked = check_level_table(text);
    // Stops the test on a mismatch, since error() below needs both results to be errors.
    ASSERT_EQ(checked.has_value(), parsed.has_value()) << text;
    if (!parsed) {
      EXPECT_EQ(checked.error(), parsed.error()) << text;
    }
  }
}

// The word is looked up whole first, then without する, な or だ at its end: 勉強する is not listed, 勉強
// is, at level 0. 静かだな loses な, and 静かだ is not listed, so the search ends there although 静か is.
TEST(LevelTable, JapaneseInflectionsFallBackToTheStem) {
  const LevelTable table = parse_levels("# levels\tN5\tN4\tN3\n"
                                        "勉強\tN5\n"
                                        "静か\tN4\n"
                                        "好きな\tN3\n");
  EXPECT_EQ(level_of_word(table, "勉強する"), std::optional<std::size_t>(0));
  EXPECT_EQ(level_of_word(table, "静かな"), std::optional<std::size_t>(1));
  EXPECT_EQ(level_of_word(table, "静かだ"), std::optional<std::size_t>(1));
  // An entry listed with its suffix is found as it stands.
  EXPECT_EQ(level_of_word(table, "好きな"), std::optional<std::size_t>(2));
  // Only one suffix comes off, and only at the end.
  EXPECT_EQ(level_of_word(table, "静かだな"), std::nullopt);
  // An ending by itself leaves an empty stem, which matches nothing.
  EXPECT_EQ(level_of_word(table, "する"), std::nullopt);
  EXPECT_EQ(level_of_word(table, "な"), std::nullopt);
}

// A header without words still sets the levels. Lookups miss with an empty word, with levels but
// no words, and in a default table.
TEST(LevelTable, EmptyTableFindsNothing) {
  const LevelTable table = parse_levels("# levels\tA1\tA2\n");
  EXPECT_THAT(table.levels, ElementsAre("A1", "A2"));
  EXPECT_EQ(level_of_word(table, ""), std::nullopt);
  EXPECT_EQ(level_of_word(table, "apple"), std::nullopt);
  EXPECT_EQ(level_of_word(LevelTable{}, "apple"), std::nullopt);
}

// Table keys and looked-up words are lower-cased in full, beyond ASCII, and both sides have to
// follow the same rules to meet.
TEST(LevelTable, KeysAreFullyLowerCased) {
  const LevelTable table = parse_levels("ÉCOLE\tA1\n"
                                        "ΟΔΟΣ\tA2\n"
                                        "İstanbul\tB1\n"
                                        "Straße\tB2\n");
  EXPECT_EQ(level_of_word(table, "école"), std::optional<std::size_t>(0));
  EXPECT_EQ(level_of_word(table, "École"), std::optional<std::size_t>(0));
  // A capital sigma at the end of a word is the final form.
  EXPECT_TRUE(table.words.contains("οδος"));
  EXPECT_EQ(level_of_word(table, "οδος"), std::optional<std::size_t>(1));
  // İ lower-cases to i with a combining dot above.
  EXPECT_TRUE(table.words.contains("i\u0307stanbul"));
  // Lower-casing keeps ß, so the key is "straße", and "strasse" does not match it.
  EXPECT_EQ(level_of_word(table, "STRASSE"), std::nullopt);
  EXPECT_EQ(level_of_word(table, "STRAßE"), std::optional<std::size_t>(3));
}

// The installed tables of the repository must load.
TEST(LevelTable, InstalledTablesParse) {
  const char* fixtures = std::getenv("KESTRUNE_FIXTURES");
  if (fixtures == nullptr) {
    GTEST_SKIP() << "KESTRUNE_FIXTURES not set";
  }
  // The fixtures folder is taken to lie two levels below the folder that holds assets.
  const auto folder = std::filesystem::path(fixtures) / ".." / ".." / "assets" / "levels";
  for (const char* name : {"levels-en.tsv", "levels-ja.tsv"}) {
    std::ifstream in(folder / name, std::ios::binary);
    if (!in) {
      // Leaves the whole test, so if the first file cannot be opened the second is not tried.
      GTEST_SKIP() << "no installed level tables";
    }
    std::stringstream text;
    text << in.rdbuf();
    const auto table = parse_level_table(text.str());
    // The message is built only when the check fails, so error() is not called on a table that
    // loaded.
    ASSERT_TRUE(table.has_value()) << name << ": " << to_string(table.error());
    EXPECT_FALSE(table->levels.empty()) << name;
    EXPECT_FALSE(table->words.empty()) << name;
  }
}

} // namespace
} // namespace kestrune::translate
