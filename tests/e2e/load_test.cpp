// 64 clients at once on the socket, two rounds: every request gets its own reply, frames stay
// inside their pages, and the server holds no more memory after the second round than after
// the first. (The latency distribution of the full load is bench/server's BM_SocketLoad.)
#include <gtest/gtest.h>

#include <iostream>

#include "tests/e2e/load_clients.h"
#include "tests/e2e/server_process.h"

namespace kestrune::e2e {
namespace load_test {

TEST(ServerLoad, SixtyFourClientsAreAllAnsweredInOrderWithoutTheServerGrowing) {
  ServerFixture fixture;
  auto process = ServerProcess::start(fixture);
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();

  double resident[2] = {0, 0};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    const load::LoadRound result = load::run_clients(
        fixture.socket_path(),
        {.clients = 64, .keys_per_client = 60, .seed = static_cast<std::uint32_t>(round + 1)});
    ASSERT_TRUE(result.problems.empty())
        << result.problems.size() << " problems, the first: " << result.problems.front();
    EXPECT_EQ(result.replies, result.expected_replies);
    EXPECT_GE(result.keys, 64u * 60u);
    EXPECT_GT(result.commits, 0u);
    ASSERT_TRUE(process->running());
    resident[round] = load::resident_mib(process->pid());
    std::cout << "[ figures  ] round " << round + 1 << ": " << result.keys << " keys, "
              << result.replies << " replies in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(result.elapsed).count()
              << " ms, " << result.commits << " commits, p50 "
              << load::latency_quantile_us(result.latencies, 0.5) << " us, p99 "
              << load::latency_quantile_us(result.latencies, 0.99) << " us, server "
              << resident[round] << " MiB\n";
  }
  // The second round's sessions, learning and threads reuse what the first one left.
  EXPECT_LE(resident[1], resident[0] * 1.05 + 4.0);
  process->kill();
}

} // namespace load_test
} // namespace kestrune::e2e
