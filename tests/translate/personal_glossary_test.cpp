/*
 * Checks the glossary of a user's own glosses: remembered in memory, written to a text file on
 * save and read back when opened. A gloss is taken only if the file could give it back unchanged,
 * and a save writes only when something has changed since the last one. The comment line about
 * escapes decides how a file is read: with it above the words, backslashes escape bars and
 * themselves; without it they are plain text. Errors differ by stage: bad lines are skipped with a
 * warning, an unreadable file leaves a glossary without a path, and a failed write is returned and
 * can be tried again.
 */
#include "kestrune/translate/personal_glossary.h"

#include "kestrune/base/log.h"
#include "tests/support/temp_dir.h"
#include "tests/translate/glossary_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kestrune::translate {
namespace {

using core::Language;
using core::PartOfSpeech;
using core::Sense;
using core::Translation;
using test::gloss_text;
using ::testing::StartsWith;

// The header and the escapes line, as this version writes them.
constexpr std::string_view kEnglishHeader =
    "# 岚舟个人释义表（en）：释义兜底从云端写来的，格式同随包释义表，可手改。词\\t[词性. "
    "]译词[|读音]\n"
    "# 译词和读音里的 | 写作 \\|，\\ 写作 \\\\\n";

// A file as versions before the escapes wrote it: the header alone above the words.
std::string file_without_escapes(Language language, std::string_view lines) {
  // The escapes line is left out on purpose, so the parser has to take backslashes in the lines as
  // plain text.
  return personal_glossary_header(language) + "\n" + std::string(lines);
}

// Saves naming the language in each gloss; it has to match the glossary's own, or the gloss is
// dropped.
Translation english(std::vector<Sense> senses) {
  return {Language::English, std::move(senses)};
}

TEST(PersonalGlossary, MissingFileStartsEmptyAndIsWrittenOnSave) {
  const kestrune::testing::TempDir dir;
  const auto path = dir / "user-glossary-en.tsv";
  base::ScopedLogCapture logs;
  PersonalGlossary personal = open_personal_glossary(Language::English, path);
  // A missing file is the normal first start, so nothing is logged, in contrast to an unreadable
  // one.
  EXPECT_TRUE(logs->records().empty());
  EXPECT_EQ(personal.path(), path);
  EXPECT_EQ(personal.size(), 0u);
  EXPECT_FALSE(personal.dirty());

  ASSERT_TRUE(personal.save_personal_glossary().has_value());
  // A clean glossary is not written, so opening and saving alone leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(path)); // nothing to write yet

  personal.remember_personal_gloss("苹果", english({{PartOfSpeech::Noun, "apple"}}));
  EXPECT_TRUE(personal.dirty());
  ASSERT_TRUE(personal.save_personal_glossary().has_value());
  EXPECT_FALSE(personal.dirty());
  EXPECT_EQ(kestrune::testing::read_all(path), std::string(kEnglishHeader) + "苹果\tn. apple\n");
}

// Byte order puts "Zed" (0x5A) before "apple" (0x61), and both before the Chinese words, whose
// UTF-8 starts at 0xE7 and 0xE8.
TEST(PersonalGlossary, FileListsWordsInByteOrderWithTheirSenses) {
  const kestrune::testing::TempDir dir;
  const auto path = dir / "user-glossary-en.tsv";
  PersonalGlossary personal = open_personal_glossary(Language::English, path);
  personal.remember_personal_gloss("苹果", english({{PartOfSpeech::Noun, "apple"}}));
  personal.remember_personal_gloss("Zed", english({{std::nullopt, "zed"}}));
  // Only the first two senses are kept, and the file has no place for the fresh flag set on
  // "bite".
  personal.remember_personal_gloss("apple", english({{PartOfSpeech::Verb, "eat", "iːt"},
                                                     {std::nullopt, "bite", std::nullopt, true},
                                                     {std::nullopt, "dropped third"}}));
  // An empty text is kept when there is a reading, written as "|neko"; with neither it would be
  // dropped.
  personal.remember_personal_gloss("猫", english({{std::nullopt, "", "neko"}}));
  ASSERT_TRUE(personal.save_personal_glossary().has_value());
  const std::string written = kestrune::testing::read_all(path);
  EXPECT_EQ(written, std::string(kEnglishHeader) + "Zed\tzed\n"
                                                   "apple\tv. eat|iːt\tbite\n"
                                                   "猫\t|neko\n"
                                                   "苹果\tn. apple\n");

  // What is written reads back as it was remembered, the fresh flag aside.
  PersonalGlossary reopened = open_personal_glossary(Language::English, path);
  // Four entries show that neither comment line above the words was read as one.
  EXPECT_EQ(reopened.size(), 4u);
  for (std::string_view word : {"Zed", "apple", "猫", "苹果"}) {
    EXPECT_EQ(reopened.lookup_personal_gloss(word), personal.lookup_personal_gloss(word)) << word;
  }
  EXPECT_EQ(gloss_text(reopened.lookup_personal_gloss("apple")), "v. eat|iːt; bite");
  // "bite" was remembered as fresh, but a sense read from a file is not.
  EXPECT_FALSE(reopened.lookup_personal_gloss("apple")->senses[1].fresh);
}

TEST(PersonalGlossary, BarsAndBackslashesReadBackAsTheyWereRemembered) {
  struct Case {
    std::string_view name;
    Translation translation;
    std::string_view line; // as the file holds it, after the word and its TAB
  };
  const Case cases[] = {
      {"a bar in the text",
       {Language::Japanese, {{PartOfSpeech::Noun, "開|発", "かいはつ"}}},
       "n. 開\\|発|かいはつ"},
      {"a bar in the reading",
       {Language::Japanese, {{std::nullopt, "開発", "かい|はつ"}}},
       "開発|かい\\|はつ"},
      {"a bar ending the text, no reading", {Language::Japanese, {{std::nullopt, "開|"}}}, "開\\|"},
      {"a backslash before the bar", {Language::English, {{std::nullopt, "a\\", "b"}}}, "a\\\\|b"},
      {"backslashes and bars in two senses",
       {Language::English, {{std::nullopt, "x\\|y"}, {PartOfSpeech::Verb, "|", "\\"}}},
       "x\\\\\\|y\tv. \\||\\\\"},
  };
  const kestrune::testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Language language = c.translation.language;
    const auto path = dir / "user-glossary.tsv";
    // The cases share one path, so the file of the case before has to go, or opening would load
    // it, perhaps in another language.
    std::filesystem::remove(path);
    PersonalGlossary personal = open_personal_glossary(language, path);
    personal.remember_personal_gloss("倪豪", c.translation);
    ASSERT_TRUE(personal.save_personal_glossary().has_value());
    EXPECT_EQ(kestrune::testing::read_all(path), personal_glossary_header(language) + "\n" +
                                                     std::string(kPersonalGlossaryEscapesLine) +
                                                     "\n倪豪\t" + std::string(c.line) + "\n");
    // Opened anew from the file, so the gloss comes from what was written and not from memory.
    EXPECT_EQ(open_personal_glossary(language, path).lookup_personal_gloss("倪豪"), c.translation);
  }
}

TEST(PersonalGlossary, OnlyAFileWithTheEscapesLineReadsEscapes) {
  struct Case {
    std::string_view line; // the word 尼, a TAB and this
    Sense as_it_stands;    // without the escapes line, as versions before the escapes read it
    Sense escaped;         // with it
  };
  // A backslash before anything but a bar or a backslash stands for itself even with escapes on:
  // in C:\path\\x the \p stays and only the pair becomes one. The last two rows hold no escape and
  // read the same both ways.
  const Case cases[] = {
      {"C:\\path\\\\x", {std::nullopt, "C:\\path\\\\x"}, {std::nullopt, "C:\\path\\x"}},
      {"a\\|b", {std::nullopt, "a\\", "b"}, {std::nullopt, "a|b"}},
      {"x\\|", {std::nullopt, "x\\|"}, {std::nullopt, "x|"}},
      {"n. \\\\|かい\\|はつ",
       {PartOfSpeech::Noun, "\\\\", "かい\\|はつ"},
       {PartOfSpeech::Noun, "\\", "かい|はつ"}},
      {"C:\\dir|みち", {std::nullopt, "C:\\dir", "みち"}, {std::nullopt, "C:\\dir", "みち"}},
      {"開|発|かいはつ", {std::nullopt, "開", "発|かいはつ"}, {std::nullopt, "開", "発|かいはつ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string line = "尼\t" + std::string(c.line) + "\n";
    const std::string escapes(kPersonalGlossaryEscapesLine);
    // The header alone does not turn escapes on.
    const auto old_form =
        parse_personal_glossary(Language::Japanese, file_without_escapes(Language::Japanese, line));
    EXPECT_EQ(old_form.at("尼").senses, std::vector<Sense>{c.as_it_stands});
    // The line counts wherever it stands among the comments above the words.
    for (const std::string& text :
         {personal_glossary_header(Language::Japanese) + "\n" + escapes + "\n" + line,
          "# mine\n\n  " + escapes + "  \n" + line}) {
      // The second text has a comment of the user's own and no standard header, and spaces around
      // the escapes line, which is trimmed before it is compared.
      const auto new_form = parse_personal_glossary(Language::Japanese, text);
      EXPECT_EQ(new_form.at("尼").senses, std::vector<Sense>{c.escaped}) << text;
    }
    // Below a word it is one more comment.
    const auto below =
        parse_personal_glossary(Language::Japanese, "猫\tねこ\n" + escapes + "\n" + line);
    // The first word settles how the file is read. An escapes line after it changes nothing, so
    // one file is not read by two rules.
    EXPECT_EQ(below.at("尼").senses, std::vector<Sense>{c.as_it_stands});
  }
}

// Saving adds the escapes line, so what was read as plain text has to be escaped on the way out or
// it would change its meaning. C:\path\\x, with one and two backslashes, is written with two and
// four.
TEST(PersonalGlossary, AFileFromBeforeTheEscapesIsRewrittenToMeanTheSame) {
  const kestrune::testing::TempDir dir;
  const auto path = dir.write("user-glossary-en.tsv",
                              file_without_escapes(Language::English, "尼\tC:\\path\\\\x\n"
                                                                      "泥\ta\\|b\tc|d\n"));
  PersonalGlossary personal = open_personal_glossary(Language::English, path);
  const Translation backslashes = english({{std::nullopt, "C:\\path\\\\x"}});
  const Translation bar = english({{std::nullopt, "a\\", "b"}, {std::nullopt, "c", "d"}});
  // Checks the plain reading first; a wrong one would make the comparison after reopening
  // pointless.
  ASSERT_EQ(personal.lookup_personal_gloss("尼"), backslashes);
  ASSERT_EQ(personal.lookup_personal_gloss("泥"), bar);

  // Without a change the save would not write, and the file would keep its form. The new gloss
  // also shows an old and a new bar side by side: c|d is a separator, cat\|s a text.
  personal.remember_personal_gloss("猫", english({{std::nullopt, "cat|s"}}));
  ASSERT_TRUE(personal.save_personal_glossary().has_value());
  EXPECT_EQ(kestrune::testing::read_all(path), std::string(kEnglishHeader) +
                                                   "尼\tC:\\\\path\\\\\\\\x\n"
                                                   "泥\ta\\\\|b\tc|d\n"
                                                   "猫\tcat\\|s\n");
  const PersonalGlossary reopened = open_personal_glossary(Language::English, path);
  EXPECT_EQ(reopened.lookup_personal_gloss("尼"), backslashes);
  EXPECT_EQ(reopened.lookup_personal_gloss("泥"), bar);
  EXPECT_EQ(reopened.lookup_personal_gloss("猫"), english({{std::nullopt, "cat|s"}}));
}

// Three states in turn: nothing remembered since the save, the same gloss again, and a different
// gloss. The first two leave the file alone and the third rewrites it.
TEST(PersonalGlossary, SavesOnlyWhatChanged) {
  const kestrune::testing::TempDir dir;
  const auto path = dir / "user-glossary-en.tsv";
  PersonalGlossary personal = open_personal_glossary(Language::English, path);
  personal.remember_personal_gloss("猫", english({{std::nullopt, "cat"}}));
  ASSERT_TRUE(personal.save_personal_glossary().has_value());

  // A file changed behind the glossary's back shows whether a save wrote.
  const std::string marker = "# untouched\n";
  // Overwrites the file while the glossary still holds 猫 in memory.
  dir.write("user-glossary-en.tsv", marker);
  ASSERT_TRUE(personal.save_personal_glossary().has_value());
  // An equal gloss does not set the dirty flag.
  personal.remember_personal_gloss("猫", english({{std::nullopt, "cat"}})); // the same gloss
  EXPECT_FALSE(personal.dirty());
  ASSERT_TRUE(personal.save_personal_glossary().has_value());
  EXPECT_EQ(kestrune::testing::read_all(path), marker);

  personal.remember_personal_gloss("猫", english({{std::nullopt, "kitty"}}));
  ASSERT_TRUE(personal.save_personal_glossary().has_value());
  // The marker is gone: a save writes the whole file from memory and does not merge in what the
  // file holds by then.
  EXPECT_EQ(kestrune::testing::read_all(path), std::string(kEnglishHeader) + "猫\tkitty\n");
}

// TAB, CR and LF would break the line apart, and the other offers would read back as something
// else: the text "n. cat" as a noun "cat", the word "#猫" as a comment. One bad sense drops the
// whole offer, as in "LF in a sense", where the first sense is fine.
TEST(PersonalGlossary, OffersThatCannotBeKeptAreDropped) {
  struct Case {
    std::string_view name;
    std::string word;
    Translation translation;
  };
  const Case cases[] = {
      {"another language", "猫", {Language::Japanese, {{std::nullopt, "ねこ"}}}},
      {"no senses", "猫", english({})},
      {"empty word", "", english({{std::nullopt, "cat"}})},
      {"TAB in the word", "a\tb", english({{std::nullopt, "x"}})},
      {"CR in the word", "a\rb", english({{std::nullopt, "x"}})},
      {"LF in the word", "a\nb", english({{std::nullopt, "x"}})},
      {"LF in a sense", "猫", english({{std::nullopt, "cat"}, {std::nullopt, "two\nlines"}})},
      {"TAB in a reading", "猫", english({{std::nullopt, "cat", "ne\tko"}})},
      // The file would trim, read a tag into or skip these.
      {"space around a text", "猫", english({{std::nullopt, " cat"}})},
      {"space around a reading", "猫", english({{std::nullopt, "cat", "neko "}})},
      {"a text like a tag", "猫", english({{std::nullopt, "n. cat"}})},
      {"an empty text", "猫", english({{std::nullopt, ""}})},
      {"space around the word", " 猫", english({{std::nullopt, "cat"}})},
      {"a word like a comment", "#猫", english({{std::nullopt, "cat"}})},
  };
  const kestrune::testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new glossary for each case, and since no case may write g.tsv, each of them starts empty.
    PersonalGlossary personal = open_personal_glossary(Language::English, dir / "g.tsv");
    personal.remember_personal_gloss(c.word, c.translation);
    // A dropped offer is not a change, so it must not cause a write either.
    EXPECT_FALSE(personal.dirty());
    EXPECT_EQ(personal.size(), 0u);
    EXPECT_EQ(gloss_text(personal.lookup_personal_gloss(c.word)), "-");
    ASSERT_TRUE(personal.save_personal_glossary().has_value());
    EXPECT_FALSE(std::filesystem::exists(dir / "g.tsv"));
  }
}

// A bad line costs only itself, and each one is reported under its own number, counted from 1 with
// comments and empty lines included.
TEST(PersonalGlossary, BadLinesAreSkippedWithTheirLineNumbers) {
  base::ScopedLogCapture logs;
  const auto words = parse_personal_glossary(Language::Japanese,
                                             "# header\n"
                                             "\n"
                                             "word-only\n" // 3: no TAB
                                             "猫\tn. 猫|ねこ\n"
                                             "犬\t \t\n"   // 5: only blank senses
                                             "\tsense\r\n" // 6: trimmed, all word
                                             "a\x0d"
                                             "b\tcr inside\n" // 7: a CR in the word
                                             "犬\tv. 走る|はしる\tignored third\tx\n");
  EXPECT_EQ(words.size(), 2u);
  EXPECT_EQ(gloss_text(words.at("猫")), "n. 猫|ねこ");
  EXPECT_EQ(words.at("猫").language, Language::Japanese);
  EXPECT_EQ(gloss_text(words.at("犬")), "v. 走る|はしる; ignored third");
  std::vector<std::string> lines;
  for (const auto& event : logs->with_message("个人释义表有坏行，跳过")) {
    EXPECT_EQ(event.level, base::LogLevel::Warn);
    EXPECT_EQ(event.target, "kestrune_translate::personal_glossary");
    lines.push_back(*event.field("line"));
  }
  // The last line is not among them: a sense beyond the second is dropped without a warning.
  EXPECT_THAT(lines, ::testing::ElementsAre("3", "5", "6", "7"));
}

// The glossary opens with U+FFFD in place of the bad byte, where load_glossary_file answers such
// bytes with an Io error. The word is then found only under its replaced spelling.
TEST(PersonalGlossary, InvalidUtf8IsReplacedNotRefused) {
  const kestrune::testing::TempDir dir;
  const auto path = dir.write("user-glossary-en.tsv", "ca\xfft\tcat\n");
  const PersonalGlossary personal = open_personal_glossary(Language::English, path);
  EXPECT_EQ(gloss_text(personal.lookup_personal_gloss("ca\uFFFDt")), "cat");
  EXPECT_EQ(personal.path(), path);
  // The replacement is not counted as a change, so a save alone does not write it over the user's
  // bytes.
  EXPECT_FALSE(personal.dirty());
}

TEST(PersonalGlossary, UnreadableFileGivesMemoryOnlyAndIsLeftAlone) {
  const kestrune::testing::TempDir dir;
  // A folder in place of the file cannot be read as one.
  const auto path = dir / "user-glossary-en.tsv";
  std::filesystem::create_directory(path);
  // Placed before the open, which is what logs the warning.
  base::ScopedLogCapture logs;
  PersonalGlossary personal = open_personal_glossary(Language::English, path);
  const auto events = logs->with_message("个人释义表读不了，本次只在内存里记");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, base::LogLevel::Warn);
  EXPECT_EQ(events[0].target, "kestrune_translate::personal_glossary");
  EXPECT_NE(events[0].field("path")->find("user-glossary-en.tsv"), std::string::npos);
  EXPECT_FALSE(events[0].field("error")->empty());
  // With the path gone no later save can reach the file that could not be read.
  EXPECT_EQ(personal.path(), std::nullopt);

  personal.remember_personal_gloss("猫", english({{std::nullopt, "cat"}}));
  EXPECT_EQ(gloss_text(personal.lookup_personal_gloss("猫")), "cat");
  // Having nowhere to write is a success, not an error, so a caller need not treat this state
  // apart.
  ASSERT_TRUE(personal.save_personal_glossary().has_value());
  EXPECT_TRUE(std::filesystem::is_directory(path));
  // The folder is still the single entry, so the save left no other file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Opening works although the folder is missing, since that looks like a missing file. The failure
// comes on the first save.
TEST(PersonalGlossary, FailedWriteIsIoAndTheNextSaveTriesAgain) {
  const kestrune::testing::TempDir dir;
  const auto path = dir / "missing-folder" / "user-glossary-en.tsv";
  PersonalGlossary personal = open_personal_glossary(Language::English, path);
  personal.remember_personal_gloss("猫", english({{std::nullopt, "cat"}}));
  auto failed = personal.save_personal_glossary();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, TranslateError::Kind::Io);
  // A failed write is of kind Io as well and so has the same prefix as a failed read.
  EXPECT_THAT(to_string(failed.error()), StartsWith("failed to read glossary: "));
  // The flag is cleared by a successful write alone; clearing it here would make the next save
  // skip the gloss.
  EXPECT_TRUE(personal.dirty());

  // Only the folder was missing. The gloss is not remembered again, so the second save has to
  // write it from memory.
  std::filesystem::create_directory(dir / "missing-folder");
  ASSERT_TRUE(personal.save_personal_glossary().has_value());
  EXPECT_FALSE(personal.dirty());
  EXPECT_EQ(kestrune::testing::read_all(path), std::string(kEnglishHeader) + "猫\tcat\n");
}

// Made without a path from the start: glosses are kept and found as usual, and a save reports
// success.
TEST(PersonalGlossary, MemoryOnlyNeverWrites) {
  PersonalGlossary personal = new_memory_personal_glossary(Language::Japanese);
  EXPECT_EQ(personal.language(), Language::Japanese);
  personal.remember_personal_gloss("猫", {Language::Japanese, {{std::nullopt, "ねこ"}}});
  EXPECT_EQ(gloss_text(personal.lookup_personal_gloss("猫")), "ねこ");
  EXPECT_TRUE(personal.save_personal_glossary().has_value());
  // The header names the language by its code, so the two languages' files differ in their first
  // line.
  EXPECT_THAT(personal_glossary_header(Language::Japanese), StartsWith("# 岚舟个人释义表（ja）："));
}

} // namespace
} // namespace kestrune::translate
