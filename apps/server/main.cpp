// kestrune_server: the input-method server.
#include <cstddef>

#include "apps/server/startup/command_line.h"
#include "apps/server/startup/server_main.h"

int main(int argc, char** argv) {
  const char* const* arguments = argv;
  // --help and --version answer before anything is read or created.
  if (const auto answered = kestrune::server::answer_command_line(
          {arguments + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)})) {
    return *answered;
  }
  return kestrune::server::server_main();
}
