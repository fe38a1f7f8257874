#include "apps/settings/launch/process_launcher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace kestrune::settings {

std::expected<void, std::string> SystemProcessLauncher::open(Opener, std::string_view argument) {
  std::string program = "xdg-open";
  std::string arg(argument);
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  if (const int error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
      error != 0) {
    return std::unexpected(std::string(std::strerror(error)));
  }
  // Not waited for; only reaped when it ends, so it leaves no zombie behind.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return {};
}

} // namespace kestrune::settings
