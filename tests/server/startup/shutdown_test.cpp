// The shut-down coordinator between the OS seams (signals, console events, the end of the
// session) and the main loop: one request reaches the loop, whenever it was made; the waiters
// of a closing console or session wake once the save is done.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <variant>

#include "apps/server/ipc/main_message.h"
#include "apps/server/startup/shutdown.h"
#include "kestrune/base/channel.h"

namespace kestrune::server {
namespace {

using namespace std::chrono_literals;

std::optional<ShutdownCause> cause_of(base::Receiver<MainMessage>& rx) {
  auto message = rx.try_recv();
  if (!message) {
    return std::nullopt;
  }
  const auto* request = std::get_if<ShutdownRequest>(&message->kind);
  return request ? std::optional(request->cause) : std::nullopt;
}

TEST(ShutdownCoordinator, OnlyTheFirstRequestReachesTheLoopWhetherBeforeOrAfterAttaching) {
  for (const bool early : {true, false}) {
    SCOPED_TRACE(early ? "requested during start-up" : "requested while serving");
    ShutdownCoordinator coordinator;
    auto [tx, rx] = base::make_channel<MainMessage>();
    if (early) {
      EXPECT_TRUE(coordinator.request(ShutdownCause::Terminate));
      EXPECT_FALSE(coordinator.request(ShutdownCause::Interrupt));
      coordinator.attach(tx.weak());
    } else {
      coordinator.attach(tx.weak());
      EXPECT_TRUE(coordinator.request(ShutdownCause::Terminate));
      EXPECT_FALSE(coordinator.request(ShutdownCause::Interrupt));
    }
    EXPECT_TRUE(coordinator.requested());
    EXPECT_EQ(cause_of(rx), ShutdownCause::Terminate);
    EXPECT_EQ(rx.try_recv().error(), base::RecvError::Timeout);
  }
}

TEST(ShutdownCoordinator, AnAttachedCoordinatorDoesNotKeepTheLoopRunning) {
  ShutdownCoordinator coordinator;
  auto [tx, rx] = base::make_channel<MainMessage>();
  coordinator.attach(tx.weak());
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.try_recv().error(), base::RecvError::Disconnected);
  // After the loop is gone a request is still taken, and goes nowhere.
  { auto gone = std::move(rx); }
  EXPECT_TRUE(coordinator.request(ShutdownCause::SessionEnd));
}

TEST(ShutdownCoordinator, AWaiterReturnsOnceTheSaveIsDoneOrWhenItsLimitPasses) {
  ShutdownCoordinator coordinator;
  auto [tx, rx] = base::make_channel<MainMessage>();
  coordinator.attach(tx.weak());

  // The main thread is busy: the system gets its answer at the limit.
  EXPECT_FALSE(request_and_wait(coordinator, ShutdownCause::SessionEnd, 1ms, 0ms));
  EXPECT_EQ(cause_of(rx), ShutdownCause::SessionEnd);

  // As start-up's end, once it has saved.
  std::thread main_thread([&] { coordinator.finish(); });
  EXPECT_TRUE(request_and_wait(coordinator, ShutdownCause::ConsoleClose, 30s, 0ms));
  main_thread.join();
  EXPECT_TRUE(coordinator.wait_finished(0ms));
}

} // namespace
} // namespace kestrune::server
