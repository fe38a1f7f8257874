/*
 * Follows the text form of a glossary from one field up to a file on disk: a field is split into
 * tag, text and reading, fields become at most two senses, and lines become a GlossTable that
 * lookup_gloss reads. Tests of well-formed text parse through parse_ok, which reports an error and
 * goes on with an empty table, while the test of bad lines calls the parser directly so it can
 * read the error. gloss_text flattens a lookup into one string, so a single comparison covers tag,
 * text, reading and a miss. The last test pins the message texts of TranslateError.
 */
#include "kestrune/translate/glossary.h"

#include "kestrune/base/log.h"
#include "tests/support/temp_dir.h"
#include "tests/translate/glossary_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune::translate {
namespace {

using core::Language;
using core::PartOfSpeech;
using test::gloss_text;

// A failed parse is reported but does not end the calling test, which goes on with an empty table
// of the same language. ASSERT_TRUE cannot be used here, since it returns without a value.
GlossTable parse_ok(std::string_view text, Language language = Language::English) {
  auto table = parse_glossary_text(language, text);
  EXPECT_TRUE(table.has_value()) << (table ? "" : to_string(table.error()));
  return table ? std::move(*table) : GlossTable(language, GlossTable::WordMap{});
}

// Text and reading are trimmed apart from each other, so "猫 | ねこ " gives "猫" and "ねこ". In "n.|かな"
// no space follows the ".", so "n." stays in the text while the bar still splits off the reading.
TEST(GlossSense, FieldsSplitIntoTagTextAndReading) {
  struct Case {
    std::string_view field;
    std::optional<PartOfSpeech> part_of_speech;
    std::string_view text;
    std::optional<std::string_view> reading;
  };
  const Case cases[] = {
      {"apple", std::nullopt, "apple", std::nullopt},
      {"n. apple", PartOfSpeech::Noun, "apple", std::nullopt},
      {"adj.   red  ", PartOfSpeech::Adjective, "red", std::nullopt},
      {"N.. tree", PartOfSpeech::Noun, "tree", std::nullopt}, // every final "." is dropped
      {"mw. piece", PartOfSpeech::Measure, "piece", std::nullopt},
      {"v. 食べる|たべる", PartOfSpeech::Verb, "食べる", "たべる"},
      {"猫 | ねこ ", std::nullopt, "猫", "ねこ"},
      {"pipe|", std::nullopt, "pipe|", std::nullopt}, // nothing after the bar
      {"a|b|c", std::nullopt, "a", "b|c"},            // the first bar splits
      {"|かな", std::nullopt, "", "かな"},            // empty text, reading kept
      {"e.g. an example", std::nullopt, "e.g. an example", std::nullopt}, // no such tag
      {"n apple", std::nullopt, "n apple", std::nullopt},                 // a tag needs its "."
      {"n.apple", std::nullopt, "n.apple", std::nullopt},                 // and a space after it
      {"n.|かな", std::nullopt, "n.", "かな"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const core::Sense sense = parse_gloss_sense(c.field);
    EXPECT_EQ(sense.part_of_speech, c.part_of_speech);
    EXPECT_EQ(sense.text, c.text);
    // A missing reading has to be nullopt; an empty string in its place would fail the comparison.
    EXPECT_EQ(sense.reading, c.reading ? std::optional<std::string>(*c.reading) : std::nullopt);
    EXPECT_FALSE(sense.fresh);
  }
}

// Blank fields are dropped before the limit of two counts: "\t \tn. one" has three fields and
// gives one sense.
TEST(GlossSense, BlankFieldsAreSkippedAndOnlyTwoSensesKept) {
  EXPECT_EQ(parse_gloss_senses("\t \tn. one").size(), 1u);
  const auto senses = parse_gloss_senses("one\ttwo\tthree\tfour");
  ASSERT_EQ(senses.size(), 2u);
  EXPECT_EQ(senses[0].text, "one");
  EXPECT_EQ(senses[1].text, "two");
  EXPECT_TRUE(parse_gloss_senses(" \t\t").empty());
}

TEST(GlossaryText, LinesBecomeGlossesOfTheTablesLanguage) {
  const GlossTable table = parse_ok("# a glossary\n"
                                    "\n"
                                    "苹果\tn. apple\tv. to apple\tignored\n"
                                    "  猫 \t\t \tn. cat\n"
                                    "再见\tgoodbye\n"
                                    "再见\tphr. bye|bai\n",
                                    Language::English);
  // Four data lines give three entries, since 再见 is listed twice and the later line replaces the
  // gloss instead of adding senses to it.
  EXPECT_EQ(glossary_entry_count(table), 3u);
  EXPECT_FALSE(table.is_mapped());
  EXPECT_EQ(table.language(), Language::English);
  EXPECT_EQ(gloss_text(table.lookup_gloss("苹果")), "n. apple; v. to apple");
  // The word has lost the spaces around it, and the blank fields before "n. cat" use up none of
  // the two senses.
  EXPECT_EQ(gloss_text(table.lookup_gloss("猫")), "n. cat");
  EXPECT_EQ(gloss_text(table.lookup_gloss("再见")), "phr. bye|bai"); // the later line wins
  // No line names a language; the gloss gets it from the table.
  EXPECT_EQ(table.lookup_gloss("苹果")->language, Language::English);
  EXPECT_EQ(gloss_text(table.lookup_gloss("狗")), "-");
}

// Neither case, outer spaces nor a shared prefix is forgiven, and the empty word misses as well.
TEST(GlossaryText, LookupsAreExact) {
  const GlossTable table = parse_ok("apple\t苹果\n", Language::Chinese);
  EXPECT_EQ(gloss_text(table.lookup_gloss("apple")), "苹果");
  for (std::string_view miss : {"Apple", "apple ", "appl", ""}) {
    EXPECT_EQ(gloss_text(table.lookup_gloss(miss)), "-") << miss;
  }
}

// A CR left on the line would end up in the last sense, turning "three" into "three\r".
TEST(GlossaryText, CrlfLoadsLikeLf) {
  const std::string lf = "a\tn. one\nb\ttwo|to\tthree\n";
  const std::string crlf = "a\tn. one\r\nb\ttwo|to\tthree\r\n";
  const GlossTable one = parse_ok(lf);
  const GlossTable two = parse_ok(crlf);
  for (std::string_view word : {"a", "b"}) {
    EXPECT_EQ(one.lookup_gloss(word), two.lookup_gloss(word)) << word;
  }
  // Two misses would also compare equal in the loop above, so one gloss is checked by its text.
  EXPECT_EQ(gloss_text(two.lookup_gloss("b")), "two|to; three");
}

// One bad line loses the good ones too, unlike in a personal glossary, where bad lines are
// skipped. Numbers start at 1 and count comments and empty lines: in "# head\n\nword\n" the bad
// line is 3.
TEST(GlossaryText, BadLinesFailTheWholeTableWithTheirLineNumber) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {"# head\n\nword\n", "line 3: missing senses"}, // no TAB: all word
      {"a\tone\nb\t \t\n", "line 2: missing senses"},
      // The line is trimmed before it is split, so a leading TAB leaves the sense as the word.
      {"a\tone\n\t \tsense\n", "line 2: missing senses"},
      {"a\tone\r\n#\r\n \t x\r\nb\tfine\n", "line 3: missing senses"},
  };
  for (const Case& c : cases) {
    auto table = parse_glossary_text(Language::English, c.text);
    // Has to stop the test here, because error() may not be called on a table that loaded.
    ASSERT_FALSE(table.has_value()) << c.text;
    EXPECT_EQ(table.error().kind, TranslateError::Kind::Parse);
    EXPECT_EQ(to_string(table.error()), c.error);
  }
}

TEST(GlossaryText, LoadingLogsLanguageAndEntries) {
  // The capture has to be in place before the parse, whose result is not needed here.
  base::ScopedLogCapture logs;
  parse_ok("a\tone\nb\ttwo\n", Language::Japanese);
  const auto events = logs->with_message("释义表加载完成");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, base::LogLevel::Debug);
  EXPECT_EQ(events[0].target, "kestrune_translate::glossary");
  EXPECT_EQ(*events[0].field("language"), "ja");
  EXPECT_EQ(*events[0].field("entries"), "2");
}

TEST(GlossaryFile, TextFilesLoadAndUnreadableOnesAreIo) {
  const kestrune::testing::TempDir dir;
  const auto good = dir.write("glossary.tsv", "apple\t苹果\n");
  auto table = load_glossary_file(Language::Chinese, good);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(gloss_text(table->lookup_gloss("apple")), "苹果");

  // Three ways to be unreadable: no such file, bytes that are not UTF-8, and a folder. Bad UTF-8
  // counts as Io, not as a Parse error with a line number.
  for (const auto& path :
       {dir / "missing.tsv", dir.write("bad.tsv", "apple\t\xff\xfe\n"), dir.path()}) {
    auto failed = load_glossary_file(Language::Chinese, path);
    ASSERT_FALSE(failed.has_value()) << path;
    EXPECT_EQ(failed.error().kind, TranslateError::Kind::Io);
    EXPECT_THAT(to_string(failed.error()), ::testing::StartsWith("failed to read glossary: "));
  }
  // A short file that is not a container is text, so a TSV of a few bytes still loads.
  EXPECT_TRUE(load_glossary_file(Language::Chinese, dir.write("short.tsv", "a\tb")).has_value());
}

TEST(TranslateError, DisplayTexts) {
  // The container error's own text comes from format::to_string, so that row pins only the
  // "glossary file: " prefix.
  const std::pair<TranslateError, std::string> cases[] = {
      {TranslateError::io("No such file or directory"),
       "failed to read glossary: No such file or directory"},
      {TranslateError::parse(7, "missing senses"), "line 7: missing senses"},
      {TranslateError::format_error(format::ContainerError::bad_magic()),
       "glossary file: " + format::to_string(format::ContainerError::bad_magic())},
      {TranslateError::corrupt(kSenseOutside),
       "corrupt glossary file: sense points outside the arena"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(to_string(error), text);
  }
}

} // namespace
} // namespace kestrune::translate
