// Where the Linux stand-in puts the component's local folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "apps/server/startup/local_folder.h"
#include "tests/support/scoped_env.h"

namespace kestrune::server {
namespace {

// Checks the order in which component_local_folder picks its base from three environment
// variables. Each row sets all three, so the machine's own values cannot decide the result.
TEST(ComponentLocalFolder, LocalAppDataThenXdgStateHomeThenHome) {
  const struct {
    std::optional<std::string> local, state, home;
    // An empty LOCALAPPDATA counts as unset, and a relative XDG_STATE_HOME is passed over in
    // favour of .local/state under HOME.
    std::optional<std::string> expected;
  } cases[] = {
      {"/l", "/s", "/h", "/l/Kestrune"},
      {"", "/s", "/h", "/s/Kestrune"},
      {std::nullopt, "/s", "/h", "/s/Kestrune"},
      {std::nullopt, "relative", "/h", "/h/.local/state/Kestrune"},
      {std::nullopt, std::nullopt, "/h", "/h/.local/state/Kestrune"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The three guards must stay in scope until component_local_folder has read the environment.
    testing::ScopedEnv local("LOCALAPPDATA", c.local);
    testing::ScopedEnv state("XDG_STATE_HOME", c.state);
    testing::ScopedEnv home("HOME", c.home);
    const auto folder = component_local_folder();
    EXPECT_EQ(folder ? std::optional(folder->string()) : std::nullopt, c.expected)
        << c.local.value_or("-") << " " << c.state.value_or("-") << " " << c.home.value_or("-");
  }
}

} // namespace
} // namespace kestrune::server
