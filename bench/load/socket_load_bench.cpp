// The real server program (sample dictionary, a user folder of its own) under many clients at
// once on its socket, each typing pinyin in two sessions with commits, page and highlight keys,
// polls and caret updates (tests/e2e/load_clients.h). Two rounds run on one server: the
// counters give the latency distribution of every answered request over both, and the
// server's resident memory after each round.
//
// - BM_SocketLoad/<clients>/<keys per client>: `keys`, `replies`, `commits`; `p50_us` ...
//   `max_us` the latency quantiles; `keys_per_second`; `rss_round1_mib`, `rss_round2_mib`;
//   `problems` the replies that failed their checks (0 expected).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "tests/e2e/load_clients.h"
#include "tests/e2e/server_process.h"

namespace {

using namespace kestrune::e2e;

void BM_SocketLoad(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const int keys = static_cast<int>(state.range(1));
  for (auto _ : state) {
    ServerFixture fixture;
    auto process = ServerProcess::start(fixture);
    if (!process || !process->wait_ready()) {
      state.SkipWithError("the server did not start");
      return;
    }
    std::vector<std::chrono::nanoseconds> latencies;
    std::uint64_t total_keys = 0;
    std::uint64_t replies = 0;
    std::uint64_t commits = 0;
    std::uint64_t problems = 0;
    std::chrono::nanoseconds elapsed{0};
    double resident[2] = {0, 0};
    for (int round = 0; round < 2; ++round) {
      load::LoadRound result =
          load::run_clients(fixture.socket_path(), {.clients = clients,
                                                    .keys_per_client = keys,
                                                    .seed = static_cast<std::uint32_t>(round + 1)});
      latencies.insert(latencies.end(), result.latencies.begin(), result.latencies.end());
      total_keys += result.keys;
      replies += result.replies;
      commits += result.commits;
      problems += result.problems.size();
      elapsed += result.elapsed;
      resident[round] = load::resident_mib(process->pid());
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    state.counters["keys"] = static_cast<double>(total_keys);
    state.counters["replies"] = static_cast<double>(replies);
    state.counters["commits"] = static_cast<double>(commits);
    state.counters["problems"] = static_cast<double>(problems);
    state.counters["keys_per_second"] =
        static_cast<double>(total_keys) / std::chrono::duration<double>(elapsed).count();
    state.counters["p50_us"] = load::latency_quantile_us(latencies, 0.5);
    state.counters["p90_us"] = load::latency_quantile_us(latencies, 0.9);
    state.counters["p99_us"] = load::latency_quantile_us(latencies, 0.99);
    state.counters["p999_us"] = load::latency_quantile_us(latencies, 0.999);
    state.counters["max_us"] = load::latency_quantile_us(latencies, 1.0);
    state.counters["rss_round1_mib"] = resident[0];
    state.counters["rss_round2_mib"] = resident[1];
    process->kill();
  }
}
BENCHMARK(BM_SocketLoad)
    ->Args({64, 2000})
    ->Args({8, 500})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
