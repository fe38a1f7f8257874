// The tick's timers of the neural re-ranking when no scores can come: cleared when nothing is
// composed or nothing could be sent, and the wait for scores given up after 2 s (2.000 s
// exactly still waits).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "apps/server/dispatch/dispatcher.h"
#include "apps/server/dispatch/tick.h"
#include "kestrune/base/log.h"
#include "tests/server/support/dispatcher_fixture.h"

namespace kestrune::server {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kGaveUp = "等本地整句模型超时，本轮不重排";

TEST(RescoreDrive, TimersAreClearedWhenNothingIsComposed) {
  auto h = testing::make_dispatcher();
  h.dispatcher.typing_since = h.dispatcher.now();
  h.dispatcher.rescore_wait_since = h.dispatcher.now();
  dispatcher_tick(h.dispatcher);
  EXPECT_FALSE(h.dispatcher.typing_since.has_value());
  EXPECT_FALSE(h.dispatcher.rescore_wait_since.has_value());
}

TEST(RescoreDrive, TypingPauseWithNothingToSendClearsBothTimers) {
  auto h = testing::make_dispatcher();
  testing::type_keys(h.dispatcher, SessionId{1}, "ni");
  ASSERT_TRUE(h.dispatcher.composing());
  h.dispatcher.typing_since = h.dispatcher.now();

  h.clock->advance(79ms);
  dispatcher_tick(h.dispatcher);
  EXPECT_TRUE(h.dispatcher.typing_since.has_value()); // not yet due

  h.clock->advance(1ms);
  dispatcher_tick(h.dispatcher); // due, but no scorer is installed: nothing is sent
  EXPECT_FALSE(h.dispatcher.typing_since.has_value());
  EXPECT_FALSE(h.dispatcher.rescore_wait_since.has_value());
}

TEST(RescoreDrive, TheWaitForScoresEndsAfterTwoSecondsWithOneDebugLine) {
  auto h = testing::make_dispatcher();
  testing::type_keys(h.dispatcher, SessionId{1}, "ni");
  base::ScopedLogCapture logs;
  h.dispatcher.rescore_wait_since = h.dispatcher.now();

  h.clock->advance(2s);
  dispatcher_tick(h.dispatcher);
  EXPECT_TRUE(h.dispatcher.rescore_wait_since.has_value());
  EXPECT_TRUE(logs->with_message(kGaveUp).empty());

  h.clock->advance(1ms);
  dispatcher_tick(h.dispatcher);
  EXPECT_FALSE(h.dispatcher.rescore_wait_since.has_value());
  const auto lines = logs->with_message(kGaveUp);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, base::LogLevel::Debug);
  EXPECT_EQ(lines[0].target, "kestrune_windows_server::dispatch::rescore");
}

} // namespace
} // namespace kestrune::server
