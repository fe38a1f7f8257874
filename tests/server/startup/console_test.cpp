// The console log's colour: only where the output shows it, and never against NO_COLOR.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "apps/server/startup/console.h"

namespace kestrune::server {
namespace {

TEST(ConsoleLogColour, OnlyOnATerminalAndNotWithNoColor) {
  const struct {
    bool terminal;
    std::optional<std::string> no_color;
    bool coloured;
  } cases[] = {
      {true, std::nullopt, true}, {true, "", true},          {true, "1", false},
      {false, std::nullopt, false}, {false, "", false},      {false, "1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(console_log_colour(c.terminal, c.no_color), c.coloured)
        << c.terminal << " " << c.no_color.value_or("(unset)");
  }
}

} // namespace
} // namespace kestrune::server
