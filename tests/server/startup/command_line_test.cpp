// The server's command line: no arguments serve; --help or --version alone answer; anything
// else, an option given twice or beside another included, is refused and named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/server/startup/command_line.h"

namespace kestrune::server {
namespace {

TEST(ServerCommandLine, ServesWithoutArgumentsAnswersTheTwoOptionsAndRefusesTheRest) {
  const struct {
    std::vector<const char*> arguments;
    CommandLineAnswer answer;
    std::string refused;
  } cases[] = {
      {{}, CommandLineAnswer::Serve, ""},
      {{"--help"}, CommandLineAnswer::Help, ""},
      {{"--version"}, CommandLineAnswer::Version, ""},
      {{"-h"}, CommandLineAnswer::Refuse, "-h"},
      {{"serve"}, CommandLineAnswer::Refuse, "serve"},
      {{""}, CommandLineAnswer::Refuse, ""},
      {{"--help", "extra"}, CommandLineAnswer::Refuse, "extra"},
      {{"extra", "--version"}, CommandLineAnswer::Refuse, "extra"},
      {{"--version", "--help"}, CommandLineAnswer::Refuse, "--help"},
      {{"--help", "--help"}, CommandLineAnswer::Refuse, "--help"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const char* argument : c.arguments) {
      shown += std::string(" '") + argument + "'";
    }
    SCOPED_TRACE(shown);
    const ParsedCommandLine parsed = parse_command_line(c.arguments);
    EXPECT_EQ(parsed.answer, c.answer);
    EXPECT_EQ(parsed.refused, c.refused);
  }
}

} // namespace
} // namespace kestrune::server
