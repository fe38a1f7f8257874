/*
 * Runs SystemProcessLauncher against a shell script that stands first on PATH under the name
 * xdg-open, so that open starts a real child and the arguments it got can be read back from a
 * file. PATH is then pointed at a folder that does not exist, and open must return the system's
 * error text.
 */
#include "apps/settings/launch/process_launcher.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "settings_test_support.h"

namespace kestrune::settings::process_launcher_test {
namespace {

using namespace settings_test_support;

TEST(SettingsProcessLauncher, StartsTheDesktopOpenerWithOneArgumentAndNoShell) {
  TempDir bin;
  const auto out = bin / "arguments";
  // The opener writes each argument it got on a line of its own.
  const auto opener = bin.write("xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; "
                                            "done > '" +
                                                out.string() + ".tmp'\nmv '" + out.string() +
                                                ".tmp' '" + out.string() + "'\n");
  ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
  const std::string path = base::get_env("PATH").value_or("/usr/bin:/bin");
  // The earlier PATH stays behind the new folder, since the script itself needs mv.
  ScopedEnv search("PATH", bin.path().string() + ":" + path);

  SystemProcessLauncher launcher;
  // A shell would split, expand or unquote parts of this text; it has to arrive unchanged as one
  // argument.
  const std::string argument = "/tmp/a folder/$(touch x); `y` 'z' \"q\"";
  ASSERT_TRUE(launcher.open(Opener::Explorer, argument).has_value());
  // A real child process: wait for its file, at most a few seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The script renames its finished .tmp file to this name, so once the file exists it is
  // complete.
  EXPECT_EQ(read_all(out), argument + "\n");

  ScopedEnv nowhere("PATH", (bin / "none").string());
  const auto failed = launcher.open(Opener::Notepad, "x");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "No such file or directory");
}

} // namespace
} // namespace kestrune::settings::process_launcher_test
