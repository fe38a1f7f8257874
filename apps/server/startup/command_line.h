// The server's command line. The server takes no arguments: --help and --version answer on
// standard output and end the program before anything is read or created (the user folder
// among it); any other argument is refused on standard error with the usage line.
//
//   if (const auto code = answer_command_line(arguments_after_the_program_name)) return *code;
//   return server_main();
#pragma once

#include <optional>
#include <span>
#include <string>

namespace kestrune::server {

enum class CommandLineAnswer : unsigned char { Serve, Help, Version, Refuse };

struct ParsedCommandLine {
  CommandLineAnswer answer = CommandLineAnswer::Serve;
  std::string refused; // the argument that was refused
};

// From the arguments after the program's name.
ParsedCommandLine parse_command_line(std::span<const char* const> arguments);

// Prints the answer and gives the exit code (0, or 2 for a refused argument); none when the
// server is to start.
std::optional<int> answer_command_line(std::span<const char* const> arguments);

} // namespace kestrune::server
