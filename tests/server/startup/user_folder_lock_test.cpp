// The user-folder lock: one holder at a time, the folder made when missing, the lock given
// back when its holder goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "apps/server/startup/user_folder_lock.h"
#include "tests/support/temp_dir.h"

namespace kestrune::server {
namespace {

TEST(UserFolderLock, IsHeldByOneHolderAtATime) {
  testing::TempDir dir;
  const auto folder = dir / "AppData" / "Kestrune";
  std::optional<UserFolderLock> first;
  {
    auto locked = lock_user_folder(folder);
    ASSERT_TRUE(locked) << locked.error().message;
    first = std::move(*locked);
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / kUserFolderLockFile));

  const auto second = lock_user_folder(folder);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, UserFolderLockError::Kind::Held);

  first.reset();
  EXPECT_TRUE(lock_user_folder(folder));
}

TEST(UserFolderLock, AFolderThatCannotBeMadeIsAnError) {
  testing::TempDir dir;
  dir.write("AppData", "a file in the way");
  const auto locked = lock_user_folder(dir / "AppData" / "Kestrune");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind, UserFolderLockError::Kind::Io);
  EXPECT_FALSE(locked.error().message.empty());
}

} // namespace
} // namespace kestrune::server
