// kestrune_crash_writer <folder>: starts and kills writers of the files the server rewrites, on
// the commands read from standard input, one per line:
//   start G   fork a writer that writes generation G, G+1, ... into <folder> until killed; it
//             answers "w" on standard output just before its first write
//   kill      SIGKILL the writer, wait for it, answer "d"
// A small process forking its writers keeps each start far cheaper than a new program would.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "tests/support/learning_generations.h"

namespace {

using namespace kestrune::test_support::generations;

[[noreturn]] void write_forever(const std::filesystem::path& folder, std::uint64_t g) {
  Generation generation = make_generation(g);
  if (::write(STDOUT_FILENO, "w", 1) != 1) {
    ::_exit(1);
  }
  for (;;) {
    write_generation(folder, generation);
    generation = make_generation(++g);
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  pid_t writer = -1;
  for (std::string command; std::cin >> command;) {
    if (command == "start") {
      std::uint64_t g = 0;
      std::cin >> g;
      writer = ::fork();
      if (writer == 0) {
        write_forever(folder, g);
      }
      if (writer < 0) {
        return 1;
      }
    } else if (command == "kill" && writer > 0) {
      ::kill(writer, SIGKILL);
      int status = 0;
      ::waitpid(writer, &status, 0);
      writer = -1;
      if (::write(STDOUT_FILENO, "d", 1) != 1) {
        return 1;
      }
    }
  }
  return 0;
}
