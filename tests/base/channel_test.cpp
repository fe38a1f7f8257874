/*
 * Checks that values cross the channel in order and that each side learns when the other is gone.
 * The receiver sees a disconnection only after the last Sender is destroyed and the queue is
 * empty. To close a side at a chosen point, a test moves it into a local in a block of its own,
 * which destroys it at the closing brace.
 */
#include "kestrune/base/channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace kestrune::base {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAndDisconnectsAfterTheLastSenderIsDrained) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_TRUE(tx.send(1));
  {
    // A copy going away must not disconnect the receiver while tx lives.
    Sender<int> second = tx;
    EXPECT_TRUE(second.send(2));
  }
  EXPECT_EQ(rx.try_recv(), 1);
  { auto gone = std::move(tx); }
  // The queue is drained before the disconnection shows.
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
}

TEST(Channel, SendReportsAClosedReceiver) {
  auto [tx, rx] = make_channel<std::unique_ptr<int>>();
  EXPECT_TRUE(tx.send(std::make_unique<int>(1)));
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(std::make_unique<int>(2)));
}

TEST(Channel, ReceiveWithADeadlineTimesOutWhileSendersLive) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_EQ(rx.try_recv().error(), RecvError::Timeout);
  EXPECT_EQ(rx.recv_for(1ms).error(), RecvError::Timeout);
  // A deadline already past must return at once as a timeout.
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() - 1s).error(), RecvError::Timeout);
  tx.send(5);
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 10s), 5);
}

TEST(Channel, ManySendersOnManyThreads) {
  auto [tx, rx] = make_channel<int>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread owns a copy, so the original must also go before the recv loop can end.
    threads.emplace_back([t, tx = tx] {
      // The ranges do not overlap (0 to 999, up to 3000 to 3999), so 4000 distinct values mean
      // none was lost.
      for (int i = 0; i < 1000; ++i) tx.send(t * 1000 + i);
    });
  }
  { auto gone = std::move(tx); }
  std::set<int> seen;
  while (auto value = rx.recv()) seen.insert(*value);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(seen.size(), 4000u);
}

TEST(Channel, AWaitingReceiverWakesWhenTheLastSenderGoes) {
  auto [tx, rx] = make_channel<int>();
  std::thread dropper([tx = std::move(tx)]() mutable { auto gone = std::move(tx); });
  // The 30 seconds are only a limit for a missed wake-up, which would show as Timeout.
  EXPECT_EQ(rx.recv_for(30s).error(), RecvError::Disconnected);
  dropper.join();
}

TEST(Channel, AWeakSenderDeliversWithoutKeepingTheChannelOpen) {
  auto [tx, rx] = make_channel<int>();
  const WeakSender<int> weak = tx.weak();
  EXPECT_TRUE(weak.send(1));
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);

  // A waiting receiver wakes for it.
  auto [tx2, rx2] = make_channel<int>();
  std::thread sender([weak = tx2.weak()] { weak.send(7); });
  EXPECT_EQ(rx2.recv_for(30s), 7);
  sender.join();

  { auto gone = std::move(rx2); }
  EXPECT_FALSE(tx2.weak().send(8));
  EXPECT_FALSE(WeakSender<int>().send(9));
}

} // namespace
} // namespace kestrune::base
