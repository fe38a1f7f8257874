// The server's command line. The server takes no arguments: --help and --version answer on
// standard output and end the program before anything is read or created (the user folder
// among it); any other argument is refused on standard error with the usage line.
//
//   int main(int argc, char** argv) {
//     if (auto code = answer_command_line({argv + 1, argv + argc})) return *code;
//     return server_main();
//   }
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrune::server {

enum class CommandLineAnswer : unsigned char { Serve, Help, Version, Refuse };

struct ParsedCommandLine {
  CommandLineAnswer answer = CommandLineAnswer::Serve;
  std::string refused; // the argument that was refused
};

// From the arguments after the program's name.
ParsedCommandLine parse_command_line(std::span<const char* const> arguments);

// "usage: kestrune_server [--help | --version]"
std::string_view server_usage_line();
// What the server is, the environment variables and the files it reads.
std::string server_help_text();
std::string server_version_text();

// Prints the answer and gives the exit code (0, or 2 for a refused argument); none when the
// server is to start.
std::optional<int> answer_command_line(std::span<const char* const> arguments);

} // namespace kestrune::server
