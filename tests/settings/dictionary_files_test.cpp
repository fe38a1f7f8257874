/*
 * Drives the import and removal of a user's dictionaries through Settings::update, with a scripted
 * file dialog and a recorder for error lines. An import copies the file the dialog answers into
 * the dicts folder of the user's folder; a removal moves the listed file into its removed
 * subfolder. Failures arrive as error lines, and neither action writes to the config.
 */
#include "apps/settings/core/dictionary_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/settings/core/settings.h"
#include "settings_test_support.h"

namespace kestrune::settings::dictionary_files_test {
namespace {

using namespace settings_test_support;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

// user comes before settings and dicts because both are initialised from it. The dicts folder is
// left uncreated, so a test can see whether an action makes it. As long as dialog.answer is unset,
// the dialog counts as cancelled.
struct ImportFixture {
  UserFolder user;
  TempDir elsewhere;
  Services services;
  Settings settings = Settings::open(user.config);
  fs::path dicts = user.folder / "dicts";
};

TEST(SettingsDictionaryImport, CopiesTheChosenFileUnderItsNameAndReplacesAnOlderOne) {
  ImportFixture f;
  const auto source = f.elsewhere.write("law.tsv", "法律\tfa'lv\t10\n");
  f.services.dialog.answer = source;
  f.settings.update(message::ImportDictionary{}, f.services.context);
  EXPECT_THAT(f.services.dialog.titles, ElementsAre("导入词库"));
  EXPECT_THAT(f.services.dialog.last_filters,
              ElementsAre(FileFilter{"词库文件", {"tsv", "yaml", "yml", "zk"}},
                          FileFilter{"所有文件", {"*"}}));
  EXPECT_EQ(read_all(f.dicts / "law.tsv"), "法律\tfa'lv\t10\n");
  EXPECT_TRUE(fs::exists(source)); // a copy, not a move

  // Any file is copied as it is, whatever it holds; a second import replaces silently.
  f.elsewhere.write("law.tsv", "not a dictionary");
  // The dialog still answers with the same path, so this picks the rewritten file and meets the
  // copy from the first import.
  f.settings.update(message::ImportDictionary{}, f.services.context);
  EXPECT_EQ(read_all(f.dicts / "law.tsv"), "not a dictionary");
  EXPECT_THAT(f.services.errors.lines, IsEmpty());
  EXPECT_FALSE(f.user.has_config()); // [dictionaries] is not touched
}

TEST(SettingsDictionaryImport, TheFileAlreadyInTheFolderIsLeftAsItIs) {
  ImportFixture f;
  fs::create_directories(f.dicts);
  const std::string content = "成语\tcheng'yu\t5\n";
  ASSERT_TRUE(base::write_file_atomically(f.dicts / "mine.tsv", content).has_value());
  // Source and target are one file here. Replacing the target before reading the source would lose
  // the content, so the import has to leave it alone, without an error line.
  f.services.dialog.answer = f.dicts / "mine.tsv";
  f.settings.update(message::ImportDictionary{}, f.services.context);
  EXPECT_EQ(read_all(f.dicts / "mine.tsv"), content);
  // Also through another spelling of the same path.
  f.services.dialog.answer = f.dicts / "." / "mine.tsv";
  // The two paths differ when compared as std::filesystem::path values, so comparing them directly
  // would not reveal that they name the same file.
  f.settings.update(message::ImportDictionary{}, f.services.context);
  EXPECT_EQ(read_all(f.dicts / "mine.tsv"), content);
  EXPECT_THAT(f.services.errors.lines, IsEmpty());
}

TEST(SettingsDictionaryImport, CancellingChangesNothingAndFailuresAreLines) {
  ImportFixture f;
  f.settings.update(message::ImportDictionary{}, f.services.context); // cancelled
  EXPECT_FALSE(fs::exists(f.dicts));

  // The dialog answers with a file that does not exist, so the copy fails after a choice was made.
  // That is worth one error line, unlike a cancelled dialog.
  f.services.dialog.answer = f.elsewhere / "vanished.tsv";
  f.settings.update(message::ImportDictionary{}, f.services.context);
  ASSERT_EQ(f.services.errors.lines.size(), 1u);
  EXPECT_THAT(f.services.errors.lines[0], HasSubstr("导入词库失败: "));
}

TEST(SettingsDictionaryImport, AFolderThatCannotBeMadeIsReported) {
  ImportFixture f;
  // A plain file under the folder's name makes creating the folder fail on any system, without
  // relying on permissions.
  ASSERT_TRUE(base::write_file_atomically(f.dicts, "a file in its place").has_value());
  f.services.dialog.answer = f.elsewhere.write("a.tsv", "a\ta\n");
  f.settings.update(message::ImportDictionary{}, f.services.context);
  ASSERT_EQ(f.services.errors.lines.size(), 1u);
  EXPECT_THAT(f.services.errors.lines[0], HasSubstr("建用户词库目录失败: "));
}

TEST(SettingsDictionaryRemoval, MovesTheListedFileIntoRemovedAndKeepsTheSettings) {
  ImportFixture f;
  f.user.write_config("[dictionaries]\ndisabled = [\"x\"]\n");
  // The fixture opened the settings before this config was written, so they must be reloaded to
  // know the disabled entry.
  f.settings.reload();
  fs::create_directories(f.dicts / "removed");
  ASSERT_TRUE(base::write_file_atomically(f.dicts / "x.zk", "container").has_value());
  ASSERT_TRUE(base::write_file_atomically(f.dicts / "x.tsv", "x\tx\n").has_value());
  ASSERT_TRUE(base::write_file_atomically(f.dicts / "removed" / "x.zk", "older").has_value());
  const std::string config = f.user.config_text();

  // x.zk hides x.tsv, so it goes first, replacing an earlier removed copy.
  f.settings.update(message::RemoveDictionary{"x"}, f.services.context);
  EXPECT_FALSE(fs::exists(f.dicts / "x.zk"));
  EXPECT_EQ(read_all(f.dicts / "removed" / "x.zk"), "container");
  EXPECT_TRUE(fs::exists(f.dicts / "x.tsv"));
  // The same message now reaches x.tsv, which became the file listed as x once x.zk was gone. A
  // removal takes one file, not everything under the name.
  f.settings.update(message::RemoveDictionary{"x"}, f.services.context);
  EXPECT_EQ(read_all(f.dicts / "removed" / "x.tsv"), "x\tx\n");

  f.settings.update(message::RemoveDictionary{"x"}, f.services.context); // nothing left
  EXPECT_THAT(f.services.errors.lines, IsEmpty());
  EXPECT_EQ(f.user.config_text(), config);
  // The disabled entry outlives its files, both in memory and in the config.
  EXPECT_EQ(f.settings.config.dictionaries.disabled, std::vector<std::string>{"x"});
}

} // namespace
} // namespace kestrune::settings::dictionary_files_test
