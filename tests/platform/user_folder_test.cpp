/*
 * Checks user_folder with APPDATA set to a path under a temporary folder: the result is the
 * Kestrune folder beneath it.
 */
#include "kestrune/platform/user_folder.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace kestrune::platform {
namespace {

using testing::ScopedEnv;

TEST(UserFolder, IsKestruneUnderAppData) {
  testing::TempFolder folder;
  ScopedEnv app_data("APPDATA", testing::utf8_path(folder.path()));
  EXPECT_EQ(user_folder(), folder.path() / "Kestrune");
  // Nothing is created.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "Kestrune"));
}

// The base folder is not created either, so the result has to come from the variable's UTF-8 text.
TEST(UserFolder, KeepsNonAsciiAppData) {
  testing::TempFolder folder;
  const auto base = folder.path() / std::filesystem::path(u8"用户 数据");
  ScopedEnv app_data("APPDATA", testing::utf8_path(base));
  EXPECT_EQ(user_folder(), base / "Kestrune");
}

} // namespace
} // namespace kestrune::platform
