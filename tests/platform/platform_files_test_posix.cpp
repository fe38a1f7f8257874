// Linux-only cases of the file services: names that are not UTF-8, links, permissions.
#include "kestrune/platform/config_rewrite.h"
#include "kestrune/platform/data_root.h"
#include "kestrune/platform/extra_dictionaries.h"
#include "kestrune/platform/internal/program_path.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace kestrune::platform {
namespace {

using ::testing::ElementsAre;
using testing::TempFolder;

// 0xFF and 0xFE cannot occur in UTF-8, so that name has no text form to list. It is skipped
// without spoiling the rest of the listing.
TEST(ListDictionaryFilesLinux, SkipsNamesThatAreNotUnicode) {
  TempFolder folder;
  folder.write("\xFF\xFE.zk", "");
  folder.write("ok.zk", "");
  const auto files = list_dictionary_files(folder.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "ok");
}

TEST(DataRootLinux, LinksToFoldersCount) {
  TempFolder folder;
  std::filesystem::create_directories(folder.path() / "elsewhere" / "data");
  std::filesystem::create_directories(folder.path() / "bin");
  std::filesystem::create_directory_symlink(folder.path() / "elsewhere" / "data",
                                            folder.path() / "bin" / "data");
  // This link dangles, yet the folder still passes below: the linked `data` folder is enough by
  // itself.
  std::filesystem::create_symlink(folder.path() / "missing", folder.path() / "bin" / "assets");
  EXPECT_TRUE(is_data_root(folder.path() / "bin"));
  // The program file is never created here, so the root is found from the path and the folders
  // beside it.
  EXPECT_EQ(internal::data_root_for_program(folder.path() / "bin" / "kestrune_server"),
            folder.path() / "bin");
  // Removes the link, not its target, and leaves the dangling `assets` as the sole candidate.
  std::filesystem::remove(folder.path() / "bin" / "data");
  EXPECT_FALSE(is_data_root(folder.path() / "bin")) << "a dangling link is no folder";
}

TEST(ConfigRewriteLinux, AReadOnlyFolderIsAWriteErrorAndTheFileStays) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "permissions do not bind the superuser";
  }
  TempFolder folder;
  const auto path = folder.write("config.toml", "[general]\npage_size = 9\n");
  // Without write permission no entry can be added or renamed in the folder. The file's own mode
  // is untouched, so overwriting it in place would still work; the expected error shows that the
  // rewrite goes through a new entry.
  std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_read |
                                                  std::filesystem::perms::owner_exec);
  auto result = set_config_integer(path, "general", "page_size", 5);
  // Restored before the assertions, since a failed ASSERT returns at once and would leave the
  // folder locked.
  std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ConfigErrorKind::Write);
  // The file is the sole entry, so the failed rewrite left no temporary file behind.
  EXPECT_THAT(
      std::vector<std::filesystem::path>(std::filesystem::directory_iterator(folder.path()), {}),
      ElementsAre(path));
  auto config = load_config(path);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->general.page_size, 9u);
}

} // namespace
} // namespace kestrune::platform
