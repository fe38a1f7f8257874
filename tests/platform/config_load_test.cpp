/*
 * Holds the config loader to its results for whole files: which texts give the default settings,
 * which are refused, and what the refusal says. Some tests write a file to a temporary folder and
 * call load_config; others pass a text through config_of or error_of and look at the settings or
 * the error text. A setting that the text leaves out keeps its default, so expected values start
 * from Config{} and change only the keys in question. Failures are of kind Read when no UTF-8 text
 * can be had, and Invalid when the text or a value in it is wrong.
 */
#include "kestrune/platform/config.h"

#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrune::platform {
namespace {

using testing::config_of;
using testing::error_of;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempFolder;

std::string utf8(const std::filesystem::path& path) {
  return testing::utf8_path(path);
}

TEST(LoadConfig, AbsentFileGivesTheDefaultsAndWritesNothing) {
  TempFolder folder;
  const auto path = folder.path() / "config.toml";
  auto config = load_config(path);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(*config, Config{});
  // Checked after the load, so a loader that left a default file behind would be caught.
  EXPECT_FALSE(std::filesystem::exists(path));

  // A missing folder on the path is the same as a missing file.
  auto deeper = load_config(folder.path() / "no-such-folder" / "config.toml");
  ASSERT_TRUE(deeper.has_value());
  EXPECT_EQ(*deeper, Config{});
}

TEST(LoadConfig, TextsWithoutSettingsGiveTheDefaults) {
  // A table header by itself sets nothing, just like a comment or a lone byte-order mark.
  for (const std::string_view text :
       {"", "\n\n", "# only a comment\n# and another\n", "\xEF\xBB\xBF", "[general]\n[fuzzy]\n"}) {
    EXPECT_EQ(config_of(text), Config{}) << text;
  }
}

// The whole Config is compared, so a key that disturbed another setting would show.
TEST(LoadConfig, OneKeyChangesOnlyThatKey) {
  Config expected;
  expected.general.page_size = 5;
  EXPECT_EQ(config_of("[general]\npage_size = 5\n"), expected);
  // Inline tables and dotted keys are tables too.
  EXPECT_EQ(config_of("general = { page_size = 5 }\n"), expected);
  EXPECT_EQ(config_of("general.page_size = 5\n"), expected);
}

// An unknown name is skipped whatever its value: Page_Size = "five" would be refused if it were
// taken for page_size.
TEST(LoadConfig, UnknownTablesAndKeysAreIgnored) {
  for (const std::string_view text : {
           "[colours]\nred = 1\n",
           "version = 2\n",
           "[[history]]\nwhen = 1979-05-27\n",
           "[fuzzy]\nzz_top = \"yes\"\n",
           "[general]\ncolour = [1, 2]\n",
           "[general.extra]\npage_size = \"x\"\n",
           // Names are case-sensitive: these are unknown, not wrong.
           "[General]\npage_size = 5\n",
           "[general]\nPage_Size = \"five\"\n",
           "[Fuzzy]\nz_zh = 1\n",
       }) {
    EXPECT_EQ(config_of(text), Config{}) << text;
  }
}

// A section given as a scalar, an array, a date, a time or an array of tables is refused, and the
// message names the record expected there. The column is that of the value, not the key: in
// `general = 3` the 3 is the 11th character.
TEST(LoadConfig, SectionOfTheWrongKindNamesTheRecord) {
  struct Case {
    std::string_view text;
    std::string_view record;
  };
  for (const auto& [text, record] : {
           Case{"general = 3\n", "struct GeneralConfig"},
           Case{"shortcut = \"ctrl\"\n", "struct ShortcutConfig"},
           Case{"fuzzy = true\n", "struct FuzzyRules"},
           Case{"dictionaries = 1.5\n", "struct DictionariesConfig"},
           Case{"apps = 1979-05-27\n", "struct AppsConfig"},
           Case{"predict = 07:32:00\n", "struct PredictConfig"},
           Case{"status_bar = [1, 2]\n", "struct StatusBarConfig"},
           Case{"[[model]]\nenabled = true\n", "struct LocalModelConfig"},
       }) {
    EXPECT_THAT(error_of(text), HasSubstr(record)) << text;
  }
  EXPECT_EQ(error_of("general = 3\n"),
            "invalid type: integer, expected struct GeneralConfig for key `general` at line 1, "
            "column 11");
}

TEST(LoadConfig, OneBadValueInvalidatesTheWholeFile) {
  TempFolder folder;
  const auto path = folder.write("config.toml", "[general]\npage_size = 5\n\n[fuzzy]\n"
                                                "z_zh = \"yes\"\n");
  auto config = load_config(path);
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().kind, ConfigErrorKind::Invalid);
  EXPECT_EQ(to_string(config.error()),
            "invalid config " + utf8(path) +
                ": invalid type: string, expected a boolean for key `fuzzy.z_zh` at line 5, "
                "column 8");
}

// Both texts hold two mistakes; the one that stands first in the text wins, whichever section is
// read first.
TEST(LoadConfig, TheFirstProblemInTheFileIsReported) {
  // [predict] is read after [general], but its problem comes first in the text.
  EXPECT_THAT(error_of("[predict]\nslots = -1\n[general]\ntheme = 1\n"),
              HasSubstr("`predict.slots` at line 2"));
  EXPECT_THAT(error_of("[general]\ntheme = 1\nlayout = 2\n"),
              HasSubstr("`general.theme` at line 2"));
}

TEST(LoadConfig, SyntaxErrorsAreInvalidWithLineAndColumn) {
  TempFolder folder;
  const auto path = folder.write("config.toml", "[general]\npage_size = = 5\n");
  auto config = load_config(path);
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().kind, ConfigErrorKind::Invalid);
  // The words between the path and the position are left open, so the wording of the syntax
  // message may change.
  const std::string text = to_string(config.error());
  EXPECT_THAT(text, HasSubstr("invalid config " + utf8(path) + ": "));
  EXPECT_THAT(text, HasSubstr("at line 2, column"));
}

TEST(LoadConfig, ByteOrderMarkIsSkipped) {
  TempFolder folder;
  const std::string body = "[general]\npage_size = 3\ntheme = \"dark\"\n";
  auto plain = load_config(folder.write("plain.toml", body));
  auto marked = load_config(folder.write("marked.toml", "\xEF\xBB\xBF" + body));
  ASSERT_TRUE(plain.has_value());
  ASSERT_TRUE(marked.has_value());
  EXPECT_EQ(*plain, *marked);
  // Two loads that both ignored the file would also be equal, so one value is checked by itself.
  EXPECT_EQ(marked->general.page_size, 3u);
}

TEST(LoadConfig, TextThatIsNotUtf8IsAReadError) {
  TempFolder folder;
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes; without it the string would end at the first one. A byte
  // 0xFF occurs nowhere in UTF-8.
  const std::string utf16 = "\xFF\xFE[\0g\0e\0n\0]\0"s;
  // The bad bytes stand in a comment, where no setting depends on them, and still the file is
  // refused: 0xC4 needs a continuation byte after it, and 0xE3 is not one.
  const std::string gbk = "# \xC4\xE3\xBA\xC3\n[general]\n"s;
  for (const std::string& bytes : {utf16, gbk}) {
    const auto path = folder.write("config.toml", bytes);
    auto config = load_config(path);
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error().kind, ConfigErrorKind::Read);
    EXPECT_EQ(to_string(config.error()),
              "failed to read config " + utf8(path) + ": stream did not contain valid UTF-8");
  }
}

TEST(LoadConfig, AFolderIsAReadError) {
  TempFolder folder;
  const auto path = folder.path() / "config.toml";
  std::filesystem::create_directory(path);
  auto config = load_config(path);
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().kind, ConfigErrorKind::Read);
  EXPECT_TRUE(config.error().io_error);
  EXPECT_THAT(to_string(config.error()), HasSubstr("failed to read config " + utf8(path) + ": "));
}

// The value is bare, unclosed, followed by stray text, of the wrong type, too large for an
// integer, or on the line before the mistake. Searching for 4242 covers the all-digit case, which
// has no letters to look for.
TEST(LoadConfig, ErrorTextsNeverQuoteTheFile) {
  // The cloud key may stand on the offending line, quoted or not.
  for (const std::string_view text : {
           "[predict]\napi_key = sk-SECRET42\n",
           "[predict]\napi_key = \"sk-SECRET42\n",
           "[predict]\napi_key = \"sk-SECRET42\" trailing\n",
           "[predict]\napi_key = [\"sk-SECRET42\"]\n",
           "[predict]\napi_key = { key = \"sk-SECRET42\" }\n",
           "[predict]\ntimeout_ms = \"sk-SECRET42\"\n",
           "[predict]\nmodel = 'sk-SECRET42'\nslots = -3\n",
           "[predict]\napi_key = 424242424242424242424242424242\n",
           "[predict]\napi_key = 42SECRET42\n",
       }) {
    const std::string error = error_of(text);
    EXPECT_THAT(error, Not(HasSubstr("SECRET"))) << text;
    EXPECT_THAT(error, Not(HasSubstr("4242"))) << text;
    // Leaving out the quotation must not cost the user the position.
    EXPECT_THAT(error, HasSubstr(" at line ")) << text;
  }
}

// Inputs on which the TOML reader itself once went astray (found by fuzzing): a control
// character where a table name should begin, and letters it mistook for places in its white
// space table (U+00A1 to U+FEFE outside the white space, here after keys and values).
TEST(LoadConfig, TextsThatTripTheTomlReaderAreInvalid) {
  // Each text must end in an ordinary error with a position, like other syntax errors.
  for (const std::string_view text : {
           "[\x01",                                     // a control character for a name
           "[ \x01general]\n",                          // the same after white space
           "[[\x02]]\n",                                // and in an array of tables
           "[general]\n[\x7f]\n",                       // DEL
           "[general]\npage_size = 5\xC3\xA9\n",        // é
           "[general]\n\"page_size\"\xEF\xBB\xB7= 7\n", // U+FEF7
           "[general]\npage_size\xC2\xA1= 5\n",         // ¡
           "[general]\ntheme = 'dark'\xE2\xB1\xA0\n",   // U+2C60
           "[\xEF\xAC\xB0general]\n",                   // U+FB30
       }) {
    EXPECT_THAT(error_of(text), HasSubstr(" at line ")) << text;
  }
  // The same characters where TOML allows them.
  Config expected;
  expected.general.theme = ThemeMode::Dark;
  // In comments, quoted keys and strings the same letters are plain text; the quoted key é is
  // merely an unknown key and is ignored.
  EXPECT_EQ(config_of("# \xC3\xA9 \xC2\xA1 \xE2\xB1\xA0 \xEF\xBB\xB7\n[general]\n"
                      "theme = \"dark\" # \xEF\xAC\xB0\n\"\xC3\xA9\" = \"\xC2\xA1\"\n"),
            expected);
}

TEST(ConfigError, DisplayTexts) {
  // The temporary folder lives only until the end of this statement. That is enough, since the
  // path serves as a name and no file is opened.
  const std::filesystem::path path = testing::TempFolder().path() / "config.toml";
  const std::string p = utf8(path);
  struct Case {
    ConfigErrorKind kind;
    std::string expected;
  };
  for (const auto& [kind, expected] : {
           Case{ConfigErrorKind::Read, "failed to read config " + p + ": boom"},
           Case{ConfigErrorKind::Write, "failed to write config " + p + ": boom"},
           Case{ConfigErrorKind::Invalid, "invalid config " + p + ": boom"},
           Case{ConfigErrorKind::Edit, "cannot edit config " + p + " in place: boom"},
       }) {
    // The words around the path depend on the kind alone; the message follows the colon unchanged.
    EXPECT_EQ(to_string(ConfigError{kind, path, "boom", {}}), expected);
  }
}

} // namespace
} // namespace kestrune::platform
