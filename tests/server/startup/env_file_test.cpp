// `.env` files: the line syntax, the stop at the first bad line, where the files are found, and
// which value wins when a variable is set in several places.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apps/server/startup/env_file.h"
#include "kestrune/base/env.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kestrune::server {
namespace {

using ::testing::ElementsAre;

// Checks `.env` handling in two layers. parse_env_file turns text into entries and, when it stops
// early, the number of the bad line. The load functions find files and put their values into the
// process environment, where the tests read them back with get_env. Because that environment is
// shared by the whole process, the load tests hold a ScopedEnv for each variable they read back,
// created before the load.
TEST(EnvFileParse, AcceptsTheUsualForms) {
  // Each text gives exactly one entry. A # starts a comment only after a blank, so a#b stays whole
  // while `plain # comment` gives plain. Single quotes keep \n as two characters; double quotes
  // turn it into a newline and may span lines. Neither form expands $HOME or $x, and backslashes
  // in an unquoted path stay as they are.
  const struct {
    std::string text;
    std::string key;
    std::string value;
  } cases[] = {
      {"KEY=value", "KEY", "value"},
      {"  KEY = spaced value  ", "KEY", "spaced value"},
      {"export KEY=exported", "KEY", "exported"},
      {"exported_key=1", "exported_key", "1"},
      {"KEY=", "KEY", ""},
      {"KEY=a#b", "KEY", "a#b"},
      {"KEY=plain # comment", "KEY", "plain"},
      {"KEY='single $HOME \\n'", "KEY", "single $HOME \\n"},
      {"KEY=\"double \\\"q\\\" \\n\\\\ $x\"  # note", "KEY", "double \"q\" \n\\ $x"},
      {"KEY=\"two\nlines\"", "KEY", "two\nlines"},
      {"KEY=C:\\Users\\me\\dict.zk", "KEY", "C:\\Users\\me\\dict.zk"},
      {"KEY=值", "KEY", "值"},
      {"\xEF\xBB\xBFKEY=after a byte-order mark", "KEY", "after a byte-order mark"},
      {"KEY=crlf\r\n", "KEY", "crlf"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_env_file(c.text);
    EXPECT_EQ(parsed.bad_line, std::nullopt) << c.text;
    EXPECT_THAT(parsed.entries, ElementsAre(EnvEntry{c.key, c.value})) << c.text;
  }
}

TEST(EnvFileParse, TheFirstBadLineEndsTheFile) {
  const struct {
    std::string text;
    std::size_t kept;
    std::size_t bad_line;
  } cases[] = {
      {"A=1\n# comment\n\nB=2\nnot a pair\nC=3\n", 2, 5},
      {"A=1\nB=2\n1KEY=3\nC=4", 2, 3},
      {"A=1\nB=\"unterminated\nC=3\n", 1, 2},
      {"A='x' trailing\nB=2", 0, 1},
      {"A=1\nKEY WITH BLANK=2", 1, 2},
      {"A=\"\xff\"\nB=2", 0, 1},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_env_file(c.text);
    EXPECT_EQ(parsed.entries.size(), c.kept) << c.text;
    EXPECT_EQ(parsed.bad_line, c.bad_line) << c.text;
  }
}

using testing::ScopedEnv;

TEST(EnvFileLoad, ProcessThenWorkingFolderThenUserFolderAndFirstInAFileWins) {
  testing::TempDir dir;
  const auto project = dir / "project";
  const auto working = project / "sub" / "deeper";
  std::filesystem::create_directories(working);
  std::filesystem::create_directories(dir / "appdata" / "Kestrune");
  // A .env above the first one found is never read.
  dir.write(".env", "KESTRUNE_TEST_ABOVE=ignored\n");
  // This file lies two folders above the working folder, so the search has to climb through deeper
  // and sub to reach it.
  dir.write("project/.env", "KESTRUNE_TEST_PROCESS=from working folder\n"
                            "KESTRUNE_TEST_BOTH=from working folder\n"
                            "KESTRUNE_TEST_TWICE=first\n"
                            "KESTRUNE_TEST_TWICE=second\n");
  dir.write("appdata/Kestrune/.env", "KESTRUNE_TEST_BOTH=from user folder\n"
                                     "KESTRUNE_TEST_USER=from user folder\n");

  // Points the user folder into the temporary folder, so that a real one on the machine plays no
  // part.
  ScopedEnv app_data("APPDATA", (dir / "appdata").string());
  // Set before loading, so the value in project/.env must not replace it.
  ScopedEnv process("KESTRUNE_TEST_PROCESS", "from process");
  ScopedEnv both("KESTRUNE_TEST_BOTH", std::nullopt);
  ScopedEnv twice("KESTRUNE_TEST_TWICE", std::nullopt);
  ScopedEnv user("KESTRUNE_TEST_USER", std::nullopt);
  ScopedEnv above("KESTRUNE_TEST_ABOVE", std::nullopt);

  EXPECT_EQ(find_env_file(working), project / ".env");
  load_env_files(working);

  EXPECT_EQ(base::get_env("KESTRUNE_TEST_PROCESS"), "from process");
  // Both files set this one, and the one found from the working folder wins.
  EXPECT_EQ(base::get_env("KESTRUNE_TEST_BOTH"), "from working folder");
  EXPECT_EQ(base::get_env("KESTRUNE_TEST_TWICE"), "first");
  EXPECT_EQ(base::get_env("KESTRUNE_TEST_USER"), "from user folder");
  EXPECT_EQ(base::get_env("KESTRUNE_TEST_ABOVE"), std::nullopt);
}

TEST(EnvFileLoad, AFileWithABadThirdLineSetsOnlyTheFirstTwo) {
  testing::TempDir dir;
  const auto file =
      dir.write("x.env", "KESTRUNE_TEST_L1=1\nKESTRUNE_TEST_L2=2\n=broken\nKESTRUNE_TEST_L4=4\n");
  ScopedEnv l1("KESTRUNE_TEST_L1", std::nullopt);
  ScopedEnv l2("KESTRUNE_TEST_L2", std::nullopt);
  ScopedEnv l4("KESTRUNE_TEST_L4", std::nullopt);
  load_env_file(file);
  EXPECT_EQ(base::get_env("KESTRUNE_TEST_L1"), "1");
  EXPECT_EQ(base::get_env("KESTRUNE_TEST_L2"), "2");
  // L4 is a valid pair, but it comes after the stop and so is never set.
  EXPECT_EQ(base::get_env("KESTRUNE_TEST_L4"), std::nullopt);
  // A missing file or a folder is silent.
  load_env_file(dir / "missing.env");
  load_env_file(dir.path());
}

TEST(EnvFileLoad, AFolderNamedDotEnvIsNotAFile) {
  testing::TempDir dir;
  // The search starts in a/b, which has no .env, then meets this folder in a. It must pass over it
  // and go on up to the file in the root.
  std::filesystem::create_directories(dir / "a" / ".env");
  std::filesystem::create_directories(dir / "a" / "b");
  dir.write(".env", "X=1\n");
  EXPECT_EQ(find_env_file(dir / "a" / "b"), dir / ".env");
}

} // namespace
} // namespace kestrune::server
