/*
 * Checks edits that change one setting in a config text and leave the rest of it alone.
 * rewrite_config_text works in memory, through the helpers edited and edit_error, and gives the
 * new document or a reason for refusing; the set_config_ functions do the same to a file, starting
 * from the default text when there is none. Expected documents are compared whole, so a lost
 * comment, blank line or line ending fails the test. Where the value itself matters, the result is
 * loaded again.
 */
#include "kestrune/platform/config_rewrite.h"

#include "kestrune/base/file_io.h"
#include "kestrune/base/path.h"
#include "kestrune/platform/default_config.h"
#include "kestrune/platform/internal/config_edit.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace kestrune::platform {
namespace {

using internal::ConfigValue;
using internal::rewrite_config_text;
using testing::config_of;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempFolder;

// Reports a file that cannot be read and goes on with an empty string. EXPECT is used because
// ASSERT returns without a value, which a function returning a string cannot do.
std::string read_bytes(const std::filesystem::path& path) {
  auto bytes = base::read_file(path);
  EXPECT_TRUE(bytes.has_value()) << testing::utf8_path(path);
  return bytes.value_or(std::string());
}

// Without KESTRUNE_FIXTURES the path is relative, so the tests must then run from the folder that
// holds tests/fixtures.
std::string fixture(std::string_view name) {
  const auto root = base::get_env("KESTRUNE_FIXTURES");
  return read_bytes(base::path_from_utf8(root ? *root : std::string("tests/fixtures")) /
                    "platform" / name);
}

// `text` with its only occurrence of `from` replaced by `to`.
std::string replaced_once(std::string text, std::string_view from, std::string_view to) {
  // A missing or repeated `from` would make the expectation vague, so either fails the test. If it
  // is missing, at + 1 wraps to 0 and the second search finds nothing either, which leaves one
  // failure message.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from << " is not unique";
  if (at != std::string::npos) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// For edits that must succeed. A refusal is reported with the document and yields an empty string,
// so a table of cases runs to its end.
std::string edited(std::string_view document, std::string_view table, std::string_view key,
                   const ConfigValue& value) {
  auto text = rewrite_config_text(document, table, key, value);
  EXPECT_TRUE(text.has_value()) << document << "\nerror: " << text.error();
  return text.value_or(std::string());
}

// For edits that must be refused: gives the reason, or an empty string after reporting the
// document that came out instead.
std::string edit_error(std::string_view document, std::string_view table, std::string_view key,
                       const ConfigValue& value) {
  auto text = rewrite_config_text(document, table, key, value);
  EXPECT_FALSE(text.has_value()) << document << "\nbecame:\n" << text.value_or("");
  return text ? std::string() : text.error();
}

// The new value is written in the editor's own form, whatever quotes the file used: 'dark' becomes
// "light". Key quoting, blanks and comments around the value stay. An array is replaced from
// bracket to bracket, so the comments inside it go too.
TEST(ConfigRewriteText, ReplacesOnlyTheValueInAHandEditedFile) {
  const std::string original = fixture("hand_edited.toml");
  struct Case {
    std::string_view table;
    std::string_view key;
    ConfigValue value;
    std::string_view from; // the only change: this text becomes `to`
    std::string_view to;
  };
  // The case holds a span over this vector, so it has to outlive the loop.
  const std::vector<std::string> consoles{"cmd.exe"};
  for (const auto& [table, key, value, from, to] : std::initializer_list<Case>{
           // A quoted key under a header with blanks; the comment after the value stays.
           {"general", "page_size", std::int64_t{5}, "\"page_size\" = 7   #",
            "\"page_size\" = 5   #"},
           {"general", "theme", std::string_view("light"), "'theme' = 'dark'",
            "'theme' = \"light\""},
           // The multi-line string above it holds text that looks like keys and headers.
           {"general", "layout", std::string_view("vertical"), "layout = \"horizontal\" #",
            "layout = \"vertical\" #"},
           {"shortcut", "translation", std::string_view("alt"), "translation = \"ctrl\" ",
            "translation = \"alt\" "},
           // An array over several lines, with comments inside, becomes one line.
           {"apps", "english_candidates_off", std::span<const std::string>(consoles),
            "[\n  \"conhost.exe\",  # the console\n  'Code.exe',\n  # \"commented.exe\",\n"
            "  \"a \\\"quoted\\\" name.exe\",\n]",
            "[\"cmd.exe\"]"},
           // The last table, whose last line is the key.
           {"dictionaries", "domains", std::span<const std::string>(), "[\"idioms\", \"law\"]",
            "[]"},
       }) {
    EXPECT_EQ(edited(original, table, key, value), replaced_once(original, from, to))
        << table << "." << key;
  }
}

// The new line goes after the whole value of the last key: for a list over several lines that is
// below its closing bracket. A table that does not exist yet goes to the end of the document,
// after a blank line.
TEST(ConfigRewriteText, AddsAMissingKeyAfterTheTablesLastKey) {
  const std::string original = fixture("hand_edited.toml");
  // After the last key of [general], before its trailing comment and blank lines.
  EXPECT_EQ(edited(original, "general", "input_log", false),
            replaced_once(original, "layout = \"horizontal\" # the last key of [general]\n",
                          "layout = \"horizontal\" # the last key of [general]\n"
                          "input_log = false\n"));
  // After a key whose value spans lines.
  EXPECT_EQ(edited(original, "apps", "extra", true),
            replaced_once(original, "name.exe\",\n]\n", "name.exe\",\n]\nextra = true\n"));
  // The document's last line.
  EXPECT_EQ(edited(original, "dictionaries", "disabled", std::span<const std::string>()),
            original + "disabled = []\n");
  // The [fuzzy] inside the multi-line string is text, not a table.
  EXPECT_EQ(edited(original, "fuzzy", "z_zh", true), original + "\n[fuzzy]\nz_zh = true\n");
}

// New lines follow the document: with CRLF in the text, an added key, header and blank line use
// CRLF too, and indentation is copied from the key above. A text without a final line ending gets
// one before anything is added. In a table without keys the new key goes right below the header.
TEST(ConfigRewriteText, EditsSmallDocuments) {
  struct Case {
    std::string_view what;
    std::string_view document;
    std::string_view table;
    std::string_view key;
    ConfigValue value;
    std::string_view expected;
  };
  // Where five quotes stand in a row, the first two belong to the string and the last three close
  // it; stopping at the first three would leave two stray quotes. Dotted keys count for the table
  // only at the root: general.page_size under [x] means x.general.page_size, so a [general] table
  // is added. A table known only through [general.extra] has no header of its own, so one is
  // written at the end.
  for (const auto& [what, document, table, key, value, expected] : std::initializer_list<Case>{
           {"an empty document", "", "status_bar", "x", std::int64_t{-12},
            "[status_bar]\nx = -12\n"},
           {"a missing table goes last, after one blank line", "[general]\npage_size = 9\n",
            "status_bar", "x", std::int64_t{1230},
            "[general]\npage_size = 9\n\n[status_bar]\nx = 1230\n"},
           {"no line ending at the end", "[general]\npage_size = 9", "status_bar", "x",
            std::int64_t{1}, "[general]\npage_size = 9\n\n[status_bar]\nx = 1\n"},
           {"a blank line already ends the text", "a = 1\n\n", "model", "enabled", false,
            "a = 1\n\n[model]\nenabled = false\n"},
           {"a new key at the end without a line ending", "[general]\npage_size = 9", "general",
            "theme", std::string_view("dark"), "[general]\npage_size = 9\ntheme = \"dark\"\n"},
           {"a header ends the text", "[status_bar]", "status_bar", "x", std::int64_t{1},
            "[status_bar]\nx = 1\n"},
           {"a table without keys", "[status_bar]\n# the position\n\n[model]\n", "status_bar", "y",
            std::int64_t{640}, "[status_bar]\ny = 640\n# the position\n\n[model]\n"},
           {"indentation is copied", "[general]\n  page_size = 9\n", "general", "theme",
            std::string_view("dark"), "[general]\n  page_size = 9\n  theme = \"dark\"\n"},
           {"CRLF: replace", "[general]\r\npage_size = 9 # n\r\n", "general", "page_size",
            std::int64_t{5}, "[general]\r\npage_size = 5 # n\r\n"},
           {"CRLF: new key", "[general]\r\npage_size = 9\r\n# end\r\n", "general", "theme",
            std::string_view("dark"),
            "[general]\r\npage_size = 9\r\ntheme = \"dark\"\r\n# end\r\n"},
           {"CRLF: new table", "[general]\r\npage_size = 9\r\n", "model", "enabled", true,
            "[general]\r\npage_size = 9\r\n\r\n[model]\r\nenabled = true\r\n"},
           {"literal quoted header and key", "['general']\n'page_size'=9\n", "general", "page_size",
            std::int64_t{3}, "['general']\n'page_size'=3\n"},
           {"escapes in a quoted key", "[general]\n\"page\\u005Fsize\" = 9\n", "general",
            "page_size", std::int64_t{3}, "[general]\n\"page\\u005Fsize\" = 3\n"},
           {"a '#' inside a literal string", "[general]\nshuangpin = 'x#y' # c\n", "general",
            "shuangpin", std::string_view(""), "[general]\nshuangpin = \"\" # c\n"},
           {"quotes right before the closing delimiter",
            "[predict]\nmodel = \"\"\"x\"\"\"\"\"\nenabled = true\n", "predict", "model",
            std::string_view("y"), "[predict]\nmodel = \"y\"\nenabled = true\n"},
           {"a sub-table after the table", "[general]\npage_size = 9\n\n[general.extra]\na = 1\n",
            "general", "theme", std::string_view("dark"),
            "[general]\npage_size = 9\ntheme = \"dark\"\n\n[general.extra]\na = 1\n"},
           {"a table defined only by its sub-table", "[general.extra]\na = 1\n", "general",
            "page_size", std::int64_t{5}, "[general.extra]\na = 1\n\n[general]\npage_size = 5\n"},
           {"dotted keys at the root: replace", "general.page_size = 9\n[fuzzy]\n", "general",
            "page_size", std::int64_t{5}, "general.page_size = 5\n[fuzzy]\n"},
           {"dotted keys at the root: new key", "general . page_size = 9\n[fuzzy]\n", "general",
            "theme", std::string_view("dark"),
            "general . page_size = 9\ngeneral.theme = \"dark\"\n[fuzzy]\n"},
           {"a dotted key of the same name in another table", "[x]\ngeneral.page_size = 9\n",
            "general", "page_size", std::int64_t{5},
            "[x]\ngeneral.page_size = 9\n\n[general]\npage_size = 5\n"},
           {"a byte-order mark is kept in front of the document",
            "\xEF\xBB\xBF[model]\nenabled = true\n", "model", "enabled", false,
            "\xEF\xBB\xBF[model]\nenabled = false\n"},
           {"a byte-order mark alone", "\xEF\xBB\xBF", "model", "enabled", true,
            "\xEF\xBB\xBF[model]\nenabled = true\n"},
           {"names that need quotes", "", "my table", "a key", true,
            "[\"my table\"]\n\"a key\" = true\n"},
       }) {
    EXPECT_EQ(edited(document, table, key, value), expected) << what;
  }
}

// Each string goes through the editor and back through the loader. Quotes, backslashes and control
// characters need escapes, and a raw line break would end the line.
TEST(ConfigRewriteText, StringsAreEscapedAndReadBackUnchanged) {
  for (const std::string_view text :
       {"plain", "", "say \"hi\"", "back\\slash", "C:\\Users\\me", "line\nbreak\r\n", "tab\there",
        "\x01\x1F\x7F", "中文 and emoji \xF0\x9F\x98\x80", "'''\"\"\"", "# not a comment",
        "trailing \\"}) {
    const std::string document = edited("[predict]\nmodel = \"m\"\n", "predict", "model", text);
    EXPECT_EQ(config_of(document).predict.model, text) << document;
    // Exactly two line feeds may remain, one after the header and one at the end. The backward
    // search starts at size() - 2 to step over the final one; a third in between would make the
    // two positions differ.
    EXPECT_EQ(document.find('\n'), document.rfind('\n', document.size() - 2)) << "one line";
  }
  // The quote, comma and bracket inside the elements would split the list or end it early if they
  // were read as punctuation.
  const std::vector<std::string> list{"a\"b", "c,d", "]"};
  const std::string document = edited("", "dictionaries", "domains", std::span(list));
  EXPECT_EQ(document, "[dictionaries]\ndomains = [\"a\\\"b\", \"c,d\", \"]\"]\n");
  EXPECT_EQ(config_of(document).dictionaries.domains, list);
}

// For an inline table, an array of tables or a plain value the edit is refused instead of
// replacing what is there, such as the api_key here. The same holds when the key itself is a
// table, whether through a header or through dotted keys.
TEST(ConfigRewriteText, RefusesTablesThatAreNotPlainTables) {
  struct Case {
    std::string_view document;
    std::string_view key;
    std::string_view message;
  };
  for (const auto& [document, key, message] : std::initializer_list<Case>{
           {"predict = { api_key = \"kept\" }\n", "enabled", "`predict` is an inline table"},
           {"predict = { enabled = false }\n", "enabled", "`predict` is an inline table"},
           {"[[predict]]\napi_key = \"kept\"\n", "enabled", "`predict` is an array of tables"},
           {"predict = 3\n", "enabled", "`predict` is a value"},
           // The key itself is a table: there is no value to replace.
           {"[predict.enabled]\na = 1\n", "enabled", "`predict.enabled` is a table"},
           {"[predict]\nenabled.a = 1\n", "enabled", "`predict.enabled` is a table"},
           {"predict.enabled.a = 1\n", "enabled", "`predict.enabled` is a table"},
           {"[[predict.enabled]]\na = 1\n", "enabled", "`predict.enabled` is a table"},
       }) {
    EXPECT_THAT(edit_error(document, "predict", key, true), HasSubstr(message)) << document;
  }
}

TEST(ConfigRewriteText, RefusesABrokenDocumentWithoutQuotingIt) {
  for (const std::string_view document : {
           "[general\npage_size = 9\n",
           "[predict]\napi_key = sk-secret-123\n",
           "[predict]\napi_key = \"sk-secret-123\n",
           "[general]\npage_size = 9\npage_size = 10\n",
           "[general]\n[general]\n",
           // Found by fuzzing: texts on which the TOML reader itself once went astray.
           "[\x01",
           "[general]\n\"page_size\"\xEF\xBB\xB7= 7\n",
       }) {
    // The edit is aimed at [general] in every case, even where the mistake stands in [predict]: a
    // fault elsewhere in the document refuses it too.
    const std::string error = edit_error(document, "general", "page_size", std::int64_t{5});
    EXPECT_THAT(error, HasSubstr("line")) << document;
    EXPECT_THAT(error, Not(HasSubstr("secret"))) << document;
  }
}

// Both refused numbers are sound TOML integers; it is the setting that cannot take them, and the
// error names it.
TEST(ConfigRewriteText, NeverTurnsALoadableFileIntoAnInvalidOne) {
  // A negative page size would make the loader refuse the whole file.
  EXPECT_THAT(edit_error("[general]\npage_size = 9\n", "general", "page_size", std::int64_t{-1}),
              HasSubstr("general.page_size"));
  EXPECT_THAT(edit_error("", "status_bar", "x", std::int64_t{3'000'000'000}),
              HasSubstr("status_bar.x"));
  // A file that was already invalid can still be mended one key at a time.
  const std::string mended = edited("[general]\npage_size = \"nine\"\ntheme = \"dark\"\n",
                                    "general", "page_size", std::int64_t{9});
  EXPECT_EQ(mended, "[general]\npage_size = 9\ntheme = \"dark\"\n");
  EXPECT_EQ(config_of(mended).general.page_size, 9u);
}

// The check covers names as well as values: 0xC3 opens a two-byte character that is not completed.
TEST(ConfigRewriteText, RefusesTextThatIsNotUtf8) {
  EXPECT_THAT(edit_error("", "predict", "model", std::string_view("\xFF")),
              HasSubstr("not valid UTF-8"));
  EXPECT_THAT(edit_error("", "predict\xC3", "model", true), HasSubstr("valid UTF-8"));
}

// Every key line of the default text, set to the value it already holds, comes back byte for
// byte: the editor finds exactly the value's span in every table.
TEST(ConfigRewriteText, EveryKeyOfTheDefaultTextIsFoundInPlace) {
  const std::string original(default_config_text());
  std::string_view table;
  std::size_t keys = 0;
  // Walks the text line by line. The last line needs its line feed as well: without one, `end`
  // would be npos and `begin` would wrap to 0.
  for (std::size_t begin = 0; begin < original.size();) {
    const std::size_t end = original.find('\n', begin);
    const std::string_view line = std::string_view(original).substr(begin, end - begin);
    begin = end + 1;
    if (line.starts_with('[')) {
      table = line.substr(1, line.size() - 2);
      continue;
    }
    const std::size_t equals = line.find(" = ");
    // Passes over comments, blank lines and the indented lines of a list that spans several.
    if (line.starts_with('#') || line.starts_with(' ') || equals == std::string_view::npos) {
      continue;
    }
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 3);
    if (key == "english_candidates_off") {
      continue; // its list spans lines and would be written on one
    }
    ++keys;
    // Declared before the branches because `same` may be given a span over it, which must stay
    // valid until the edit below.
    std::vector<std::string> list;
    ConfigValue same;
    if (value == "true" || value == "false") {
      same = value == "true";
    } else if (value.starts_with('"')) {
      // Cuts off the quotes without undoing escapes, so this serves for strings that hold none.
      same = value.substr(1, value.size() - 2);
    } else if (value.starts_with('[')) {
      for (std::string_view rest = value.substr(1, value.size() - 2); !rest.empty();) {
        const std::size_t close = rest.find('"', 1);
        list.emplace_back(rest.substr(1, close - 1));
        // close + 3 passes the closing quote, the comma and the blank. From `"ab", "c"` the first
        // round takes ab with close = 3 and drops 6 characters; in the next, close = 2 would drop
        // 5, and min cuts that to the 3 that remain.
        rest.remove_prefix(std::min(rest.size(), close + 3));
      }
      same = std::span<const std::string>(list);
    } else {
      same = std::int64_t{std::stoll(std::string(value))};
    }
    EXPECT_EQ(edited(original, table, key, same), original) << table << "." << key;
  }
  // Guards the walk itself: if lines were passed over by mistake, the comparisons above would
  // still succeed. The number changes with the keys of the default text; english_candidates_off is
  // not in it.
  EXPECT_EQ(keys, 42u);
}

// Each test gets a new object and starts without writing a config.toml. path_ is built from
// folder_, so folder_ must be declared first.
class ConfigRewriteFile : public ::testing::Test {
protected:
  TempFolder folder_;
  std::filesystem::path path_ = folder_.path() / "config.toml";
};

// The new file is not a lone [general] with one key but the full default text with the one value
// changed.
TEST_F(ConfigRewriteFile, WithoutAFileStartsFromTheDefaultText) {
  ASSERT_TRUE(set_config_bool(path_, "general", "full_width_punctuation", false).has_value());
  EXPECT_EQ(read_bytes(path_),
            replaced_once(std::string(default_config_text()), "full_width_punctuation = true",
                          "full_width_punctuation = false"));
}

TEST_F(ConfigRewriteFile, StatusBarPositionIsAddedBesideTheExampleLines) {
  ASSERT_TRUE(set_config_integer(path_, "status_bar", "x", 1230).has_value());
  // This call works on what the first one wrote, where x is now the table's last key, so y lands
  // below x.
  ASSERT_TRUE(set_config_integer(path_, "status_bar", "y", 640).has_value());
  const std::string text = read_bytes(path_);
  // Right after the table's last key, `enabled`, above the commented-out example lines.
  std::string expected(default_config_text());
  const std::string_view last_key = "enabled = false\n";
  // Searched from the back, since the same line may stand in an earlier table; adding the length
  // moves the position past the line itself.
  expected.insert(expected.rfind(last_key) + last_key.size(), "x = 1230\ny = 640\n");
  EXPECT_EQ(text, expected);
  EXPECT_THAT(text, HasSubstr("# x = 0\n# y = 0\n"));
  const Config config = config_of(text);
  EXPECT_EQ(config.status_bar.x, 1230);
  EXPECT_EQ(config.status_bar.y, 640);
}

TEST_F(ConfigRewriteFile, EveryKindOfValueIsWrittenAndLoads) {
  const std::vector<std::string> off{"vim.exe", "Code - Insiders.exe"};
  ASSERT_TRUE(set_config_bool(path_, "predict", "enabled", true).has_value());
  ASSERT_TRUE(set_config_integer(path_, "predict", "slots", 4).has_value());
  ASSERT_TRUE(set_config_string(path_, "predict", "model", "deepseek-chat").has_value());
  ASSERT_TRUE(set_config_string_list(path_, "apps", "english_candidates_off", off).has_value());
  auto config = load_config(path_);
  ASSERT_TRUE(config.has_value()) << to_string(config.error());
  Config expected;
  expected.predict.enabled = true;
  expected.predict.slots = 4;
  expected.predict.model = "deepseek-chat";
  expected.apps.english_candidates_off = off;
  // Comparing with an otherwise default Config also shows that the default text states the same
  // settings as having no file.
  EXPECT_EQ(*config, expected);
}

TEST_F(ConfigRewriteFile, TheSameValueStillRewritesTheFile) {
  folder_.write("config.toml", "[general]\npage_size = 9\n");
  // Set back by an hour, because two writes close together may get the same time on a file system
  // with coarse stamps.
  const auto old_time = std::filesystem::last_write_time(path_) - std::chrono::hours(1);
  std::filesystem::last_write_time(path_, old_time);
  ASSERT_TRUE(set_config_integer(path_, "general", "page_size", 9).has_value());
  EXPECT_EQ(read_bytes(path_), "[general]\npage_size = 9\n");
  // The content is the same before and after, so only the time stamp shows that a write took
  // place.
  EXPECT_NE(std::filesystem::last_write_time(path_), old_time);
}

TEST_F(ConfigRewriteFile, ABrokenFileIsLeftAsItIs) {
  const std::string broken = "[general]\npage_size = = 9\n";
  folder_.write("config.toml", broken);
  auto result = set_config_integer(path_, "general", "page_size", 5);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ConfigErrorKind::Edit);
  EXPECT_THAT(to_string(result.error()),
              HasSubstr("cannot edit config " + testing::utf8_path(path_) + " in place: "));
  EXPECT_EQ(read_bytes(path_), broken);

  // An inline table keeps its keys: nothing is written.
  const std::string inline_table = "predict = { api_key = \"kept\" }\n";
  folder_.write("config.toml", inline_table);
  result = set_config_bool(path_, "predict", "enabled", true);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ConfigErrorKind::Edit);
  EXPECT_EQ(read_bytes(path_), inline_table);
}

// Reading fails before editing begins, so the kind is Read rather than Edit, both for bytes that
// are not UTF-8 and for a folder in the file's place.
TEST_F(ConfigRewriteFile, UnreadableFilesAreReadErrors) {
  folder_.write("config.toml", "[general]\ntheme = \"\xFF\"\n");
  auto result = set_config_bool(path_, "model", "enabled", false);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ConfigErrorKind::Read);
  EXPECT_THAT(to_string(result.error()), HasSubstr("stream did not contain valid UTF-8"));

  const auto folder_path = folder_.path() / "folder.toml";
  std::filesystem::create_directory(folder_path);
  result = set_config_bool(folder_path, "model", "enabled", false);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ConfigErrorKind::Read);
  EXPECT_THAT(to_string(result.error()), HasSubstr("failed to read config "));
}

// A missing file by itself is no obstacle, as the default text stands in for it. The failure comes
// from writing, because the folder is absent; the caller has to create it beforehand.
TEST_F(ConfigRewriteFile, AMissingFolderIsAWriteErrorAndIsNotCreated) {
  const auto missing = folder_.path() / "Kestrune" / "config.toml";
  auto result = set_config_bool(missing, "model", "enabled", false);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ConfigErrorKind::Write);
  EXPECT_THAT(to_string(result.error()),
              HasSubstr("failed to write config " + testing::utf8_path(missing) + ": "));
  EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
}

} // namespace
} // namespace kestrune::platform
