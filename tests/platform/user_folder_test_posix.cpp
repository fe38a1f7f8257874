/*
 * Walks through the places user_folder takes its base from: APPDATA, then XDG_CONFIG_HOME, then
 * .config under the home folder.
 */
#include "kestrune/platform/user_folder.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace kestrune::platform {
namespace {

using testing::ScopedEnv;

// An empty variable counts as unset, and a relative XDG_CONFIG_HOME is passed over, so "relative"
// ends at /home/me/.config/Kestrune.
TEST(UserFolderLinux, FallsBackToTheXdgConfigFolder) {
  struct Case {
    std::optional<std::string_view> app_data;
    std::optional<std::string_view> config_home;
    std::filesystem::path expected;
  };
  for (const auto& [app_data, config_home, expected] : std::initializer_list<Case>{
           {"/a", "/x", "/a/Kestrune"},
           {std::nullopt, "/x", "/x/Kestrune"},
           {"", "/x", "/x/Kestrune"},
           {std::nullopt, "relative", "/home/me/.config/Kestrune"},
           {std::nullopt, "", "/home/me/.config/Kestrune"},
           {std::nullopt, std::nullopt, "/home/me/.config/Kestrune"},
       }) {
    // All three are controlled in each row; a value inherited from the machine could otherwise
    // decide the result.
    ScopedEnv home("HOME", "/home/me");
    ScopedEnv app("APPDATA", app_data);
    ScopedEnv xdg("XDG_CONFIG_HOME", config_home);
    EXPECT_EQ(user_folder(), expected)
        << app_data.value_or("<unset>") << " " << config_home.value_or("<unset>");
  }
}

TEST(UserFolderLinux, WithoutHomeUsesThePasswordDatabase) {
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv app("APPDATA", std::nullopt);
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  const auto folder = user_folder();
  ASSERT_TRUE(folder.has_value());
  // The home folder differs between machines, so only the shape of the path is checked.
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_EQ(folder->filename(), "Kestrune");
  EXPECT_EQ(folder->parent_path().filename(), ".config");
}

} // namespace
} // namespace kestrune::platform
