// The text-service component's log folder: created with its parents, a failure only warns.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/server/startup/component_log_folder.h"
#include "kestrune/base/log.h"
#include "tests/support/temp_dir.h"

namespace kestrune::server {
namespace {

// Calls prepare_component_log_folder with a folder it can make, one it cannot make and none at
// all, then reads the outcome from the disk and from captured log records. The capture starts
// before the call, because the log record is how these tests learn of a failure.
TEST(ComponentLogFolder, IsCreatedWithItsParents) {
  testing::TempDir dir;
  base::ScopedLogCapture logs;
  const auto folder = dir / "Local" / "Kestrune";
  prepare_component_log_folder(folder);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // An existing folder is fine too.
  prepare_component_log_folder(folder);
  EXPECT_TRUE(logs->with_message("建 DLL 日志目录失败").empty());
}

TEST(ComponentLogFolder, AFolderThatCannotBeCreatedIsAWarning) {
  testing::TempDir dir;
  // A plain file takes the name of the parent folder, so Local/Kestrune cannot be created below
  // it.
  dir.write("Local", "a file in the way");
  base::ScopedLogCapture logs;
  prepare_component_log_folder(dir / "Local" / "Kestrune");
  const auto warnings = logs->with_message("建 DLL 日志目录失败");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, base::LogLevel::Warn);
  EXPECT_EQ(warnings[0].target, "kestrune_server");
  EXPECT_NE(warnings[0].field("error"), nullptr);
  // Fatal if null, because the next check dereferences the pointer.
  ASSERT_NE(warnings[0].field("dir"), nullptr);
  EXPECT_EQ(*warnings[0].field("dir"), (dir / "Local" / "Kestrune").string());
}

TEST(ComponentLogFolder, NoFolderDoesNothing) {
  base::ScopedLogCapture logs;
  prepare_component_log_folder(std::nullopt);
  EXPECT_TRUE(logs->records().empty());
}

} // namespace
} // namespace kestrune::server
