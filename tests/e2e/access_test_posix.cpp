// Only the user who runs the server reaches it: a client running as another user (nobody,
// through setpriv, which root can do without creating a user) is kept out by the socket's
// private folder, and, with the folder and socket opened to everyone, by the server's check of
// the peer's user id. A client of the same user is answered throughout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/server_process.h"

extern char** environ;

namespace kestrune::e2e {
namespace access_test {

namespace fs = std::filesystem;

constexpr const char* kSetpriv = "/usr/bin/setpriv";

// The exit code of `argv`, or -1 when it could not be run.
int run(std::vector<std::string> argv) {
  std::vector<char*> pointers;
  for (std::string& arg : argv) {
    pointers.push_back(arg.data());
  }
  pointers.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) {
    return -1;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ServerAccess, AClientOfAnotherUserIsRefused) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "running a client as another user needs root (setpriv); not root here";
  }
  if (!fs::exists(kSetpriv)) {
    GTEST_SKIP() << kSetpriv << " is missing";
  }
  ServerFixture fixture;
  auto process = ServerProcess::start(fixture);
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();

  // A copy of the probe where nobody can run it (the build folder may be closed to others).
  std::string folder_pattern = (fs::temp_directory_path() / "kestrune-probe-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder_pattern.data()), nullptr);
  const fs::path probe_folder = folder_pattern;
  const fs::path probe = probe_folder / "probe";
  fs::copy_file(KESTRUNE_SOCKET_PROBE, probe);
  fs::permissions(probe_folder,
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(probe, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string socket = fixture.socket_path().string();
  const auto as_nobody = [&] {
    return run(
        {kSetpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups", probe.string(), socket});
  };

  EXPECT_EQ(run({probe.string(), socket}), 0) << "the same user is answered";
  EXPECT_EQ(as_nobody(), 2) << "the private folder keeps another user from the socket";

  // Open the way to the socket: now only the server's own check stands.
  ::chmod(fixture.runtime_dir().c_str(), 0711);
  ::chmod(fixture.socket_path().parent_path().c_str(), 0711);
  ::chmod(socket.c_str(), 0666);
  EXPECT_EQ(as_nobody(), 3) << "the server closes a peer of another user unanswered";
  EXPECT_TRUE(eventually(
      [&] { return fixture.log_text().find("拒绝其他用户的连接 uid=65534") != std::string::npos; },
      std::chrono::seconds(10)))
      << fixture.log_text();
  EXPECT_EQ(run({probe.string(), socket}), 0) << "and serves its own user on";
  EXPECT_TRUE(process->running());

  fs::remove_all(probe_folder);
  process->kill();
}

} // namespace access_test
} // namespace kestrune::e2e
