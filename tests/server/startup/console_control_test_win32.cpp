// The console control handler on Windows: Ctrl-C and Ctrl-Break ask for the end and return at
// once; closing the console, logging off and shutting down ask and return only once the save
// is done (the system ends the process when the handler returns); other events are not ours.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <variant>

#include "apps/server/startup/internal/console_control.h"
#include "apps/server/startup/shutdown.h"

namespace kestrune::server {
namespace {

using namespace std::chrono_literals;

TEST(ConsoleControl, EachEventAsksForTheEndOnceAndTheClosingOnesWaitForTheSave) {
  const struct {
    DWORD event;
    std::optional<ShutdownCause> cause;
    bool waits;
  } cases[] = {
      {CTRL_C_EVENT, ShutdownCause::Interrupt, false},
      {CTRL_BREAK_EVENT, ShutdownCause::Interrupt, false},
      {CTRL_CLOSE_EVENT, ShutdownCause::ConsoleClose, true},
      {CTRL_LOGOFF_EVENT, ShutdownCause::SessionEnd, true},
      {CTRL_SHUTDOWN_EVENT, ShutdownCause::SessionEnd, true},
      {99, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    ShutdownCoordinator coordinator;
    auto [tx, rx] = base::make_channel<MainMessage>();
    coordinator.attach(tx.weak());
    if (c.waits) {
      // The save is not done: the handler holds out until its limit.
      EXPECT_TRUE(internal::handle_console_control(coordinator, c.event, 1ms, 0ms));
      std::thread main_thread([&] { coordinator.finish(); });
      EXPECT_TRUE(internal::handle_console_control(coordinator, c.event, 30s, 0ms));
      main_thread.join();
    } else {
      EXPECT_EQ(internal::handle_console_control(coordinator, c.event, 30s, 0ms),
                c.cause.has_value());
    }
    auto message = rx.try_recv();
    if (!c.cause) {
      EXPECT_FALSE(message.has_value());
      continue;
    }
    ASSERT_TRUE(message.has_value());
    const auto* request = std::get_if<ShutdownRequest>(&message->kind);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->cause, *c.cause);
    // The second call asked again and changed nothing.
    EXPECT_FALSE(rx.try_recv().has_value());
  }
}

} // namespace
} // namespace kestrune::server
