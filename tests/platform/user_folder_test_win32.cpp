/*
 * Checks that user_folder on Windows has no fall-back when APPDATA is unset.
 */
#include "kestrune/platform/user_folder.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace kestrune::platform {
namespace {

TEST(UserFolderWindows, NoneWithoutAppData) {
  testing::ScopedEnv app_data("APPDATA", std::nullopt);
  EXPECT_EQ(user_folder(), std::nullopt);
}

} // namespace
} // namespace kestrune::platform
