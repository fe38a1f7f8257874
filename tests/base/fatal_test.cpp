/*
 * Checks that fatal prints its message, then hands the same message to the hook, and that the
 * process dies.
 */
#include "kestrune/base/fatal.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace kestrune::base {
namespace {

void print_hooked(std::string_view message) {
  // A string_view may lack a terminator, so the length goes along.
  std::fprintf(stderr, "hook saw: %.*s\n", static_cast<int>(message.size()), message.data());
}

TEST(FatalDeathTest, RunsTheHookWithTheMessageBeforeStopping) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        set_fatal_hook(print_hooked);
        fatal("table out of range");
      },
      "internal error: table out of range\nhook saw: table out of range");
}

} // namespace
} // namespace kestrune::base
