#include "apps/server/ui/settings_launch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace kestrune::server {

std::string_view settings_program_name() {
  return "kestrune_settings";
}

std::expected<std::filesystem::path, std::string> settings_program_path() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return std::unexpected("cannot read the server's own path: " + error.message());
  }
  return self.parent_path() / settings_program_name();
}

std::expected<void, std::string> start_settings_program() {
  auto path = settings_program_path();
  if (!path) {
    return std::unexpected(path.error());
  }
  const std::string program = path->string();
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  // By its full path: posix_spawn, not posix_spawnp, so no search and no shell.
  if (const int failed =
          ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
      failed != 0) {
    return std::unexpected(program + ": " + std::strerror(failed));
  }
  // Not waited for by the server; only reaped, so it leaves no zombie behind.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return {};
}

} // namespace kestrune::server
