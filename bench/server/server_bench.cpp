// The running server's paths on the repository's own data: the engine's assembly at start-up,
// and keys through the dispatcher as the text-service component sends them. Each runs over
// the sample dictionary (assets/sample/dict.tsv alone) and over data/generated as the
// start-up chooses it (skipped when data/generated/dict.zk is absent, as in a fresh clone).
// No user folder, so nothing is read from or written to a user's files. bench_server_process
// measures the same on the real program, start-up and memory included.
//
// - BM_AssembleEngine: assemble_engine; `entries` counts the entries of every dictionary the
//   engine searches; `rss_mib`, `private_mib` and `mapped_data_mib` are this process's memory
//   with the engine assembled (process_memory.h; Linux only, 0 elsewhere).
// - BM_KeyThroughDispatcher: one iteration types every line of the evaluation set
//   (eval_lines.h, the development set dev300 by default) key by key with the caret known,
//   each line ended by Escape. Of the letter keys: `median_us`, `p99_us`, `max_us` and
//   `mean_us`; the memory counters as above, after the run.
// - BM_FirstKeyAfterStart: the first key a fresh dispatcher handles, what a user feels right
//   after the server started; the assembly before it is not timed. Process-wide tables built
//   on first use are built by the first iteration only: bench_server_process times the first
//   key of a fresh program.
#include "apps/server/assembly/assembly.h"
#include "apps/server/dispatch/dispatcher.h"
#include "apps/server/ipc/client_message.h"
#include "apps/server/startup/data_files.h"
#include "apps/server/ui/candidate_style.h"
#include "kestrune/platform/config.h"
#include "kestrune/platform/data_root.h"

#include "bench/support/eval_lines.h"
#include "bench/support/process_memory.h"
#include "bench/support/typing_messages.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using namespace kestrune;

enum class DataSet { Sample, Generated };

const std::filesystem::path& data_root() {
  static const std::filesystem::path root =
      platform::find_data_root().value_or(std::filesystem::path(KESTRUNE_SOURCE_DIR));
  return root;
}

// The files the engine is assembled from; nullopt when the data set is not installed.
std::optional<server::AssemblySpec> assembly_spec(DataSet data) {
  if (data == DataSet::Sample) {
    return server::AssemblySpec{.dictionary = server::sample_dictionary_path(data_root())};
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(data_root() / "data" / "generated" / "dict.zk", error)) {
    return std::nullopt;
  }
  return server::choose_data_files({.data_root = data_root()});
}

// The engine as the start-up hands it to the dispatcher, with the default configuration's
// settings.
std::expected<core::Engine, std::string> start_engine(const server::AssemblySpec& spec) {
  auto engine = server::assemble_engine(spec);
  if (!engine) {
    return std::unexpected(to_string(engine.error()));
  }
  const platform::Config config;
  engine->set_fuzzy_rules(config.fuzzy);
  const auto letter = [](char32_t c) { return c < 0x80 ? static_cast<char>(c) : '\0'; };
  engine->set_prefix_keys(letter(config.shortcut.mode_keys.expression),
                          letter(config.shortcut.mode_keys.question));
  return std::move(*engine);
}

std::uint64_t dictionary_entries(const core::Engine& engine) {
  std::uint64_t entries = 0;
  for (const dictionary::Dictionary* dictionary : engine.dictionary_list()) {
    entries += dictionary->entry_count();
  }
  return entries;
}

const std::vector<std::string>& typed_lines() {
  static const std::vector<std::string> lines = bench::read_eval_lines();
  return lines;
}

void set_memory_counters(benchmark::State& state, const bench::ProcessMemory& memory) {
  state.counters["rss_mib"] = memory.resident_mib;
  state.counters["private_mib"] = memory.private_mib;
  state.counters["mapped_data_mib"] = memory.mapped_data_mib;
}

void BM_AssembleEngine(benchmark::State& state, DataSet data) {
  const auto spec = assembly_spec(data);
  if (!spec) {
    state.SkipWithError("data/generated/dict.zk is absent");
    return;
  }
  std::uint64_t entries = 0;
  bench::ProcessMemory memory;
  for (auto _ : state) {
    auto engine = server::assemble_engine(*spec);
    if (!engine) {
      state.SkipWithError(to_string(engine.error()).c_str());
      break;
    }
    state.PauseTiming();
    entries = dictionary_entries(*engine);
    memory = bench::process_memory();
    state.ResumeTiming();
  }
  state.counters["entries"] = static_cast<double>(entries);
  set_memory_counters(state, memory);
}
BENCHMARK_CAPTURE(BM_AssembleEngine, sample, DataSet::Sample)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AssembleEngine, generated, DataSet::Generated)->Unit(benchmark::kMillisecond);

// One dispatcher per data set, kept across runs as the server keeps its own; nullptr with
// `error` set when it cannot be built.
struct SharedDispatcher {
  std::unique_ptr<server::Dispatcher> dispatcher;
  std::string error;
};

SharedDispatcher& shared_dispatcher(DataSet data) {
  static std::array<std::optional<SharedDispatcher>, 2> built;
  std::optional<SharedDispatcher>& slot = built[static_cast<std::size_t>(data)];
  if (!slot) {
    slot.emplace();
    const auto spec = assembly_spec(data);
    if (!spec) {
      slot->error = "data/generated/dict.zk is absent";
    } else if (auto engine = start_engine(*spec); !engine) {
      slot->error = engine.error();
    } else {
      slot->dispatcher = std::make_unique<server::Dispatcher>(server::new_dispatcher(
          std::move(*engine), server::candidate_style_from_config(platform::Config{})));
      server::dispatch_client_message(*slot->dispatcher, bench::open_session());
    }
  }
  return *slot;
}

void BM_KeyThroughDispatcher(benchmark::State& state, DataSet data) {
  SharedDispatcher& shared = shared_dispatcher(data);
  if (!shared.dispatcher) {
    state.SkipWithError(shared.error.c_str());
    return;
  }
  server::Dispatcher& dispatcher = *shared.dispatcher;
  std::vector<std::int64_t> letter_ns;
  std::int64_t keys = 0;
  const auto timed_key = [&](server::ClientMessage message) {
    const auto start = std::chrono::steady_clock::now();
    auto reply = server::dispatch_client_message(dispatcher, std::move(message));
    benchmark::DoNotOptimize(reply);
    ++keys;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                start)
        .count();
  };
  for (auto _ : state) {
    for (const std::string& line : typed_lines()) {
      letter_ns.push_back(timed_key(bench::letter_key(line.front())));
      // The component reports the caret once the composition has begun (a caret given before
      // is dropped with the empty view); from then on every frame goes to the window.
      server::dispatch_client_message(dispatcher, bench::position_candidates());
      for (char letter : std::string_view(line).substr(1)) {
        letter_ns.push_back(timed_key(bench::letter_key(letter)));
      }
      if (!dispatcher.shown_view) {
        state.SkipWithError("the candidate window was given no frame");
        return;
      }
      timed_key(bench::escape_key());
    }
  }
  state.SetItemsProcessed(keys);
  double total = 0;
  for (const std::int64_t ns : letter_ns) {
    total += static_cast<double>(ns);
  }
  state.counters["mean_us"] = letter_ns.empty() ? 0.0 : total / 1e3 / letter_ns.size();
  state.counters["median_us"] = bench::quantile_of(letter_ns, 0.5) / 1e3;
  state.counters["p99_us"] = bench::quantile_of(letter_ns, 0.99) / 1e3;
  state.counters["max_us"] = bench::quantile_of(letter_ns, 1.0) / 1e3;
  set_memory_counters(state, bench::process_memory());
}
// One pass over the evaluation set per iteration.
BENCHMARK_CAPTURE(BM_KeyThroughDispatcher, sample, DataSet::Sample)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_KeyThroughDispatcher, generated, DataSet::Generated)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_FirstKeyAfterStart(benchmark::State& state, DataSet data) {
  const auto spec = assembly_spec(data);
  if (!spec) {
    state.SkipWithError("data/generated/dict.zk is absent");
    return;
  }
  const std::vector<std::string>& lines = typed_lines();
  std::size_t next_line = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<server::Dispatcher> dispatcher;
    {
      auto engine = start_engine(*spec);
      if (!engine) {
        state.SkipWithError(engine.error().c_str());
        break;
      }
      dispatcher.emplace(server::new_dispatcher(
          std::move(*engine), server::candidate_style_from_config(platform::Config{})));
    }
    server::dispatch_client_message(*dispatcher, bench::open_session());
    const char letter = lines[next_line].front();
    next_line = (next_line + 1) % lines.size();
    state.ResumeTiming();

    auto reply = server::dispatch_client_message(*dispatcher, bench::letter_key(letter));
    benchmark::DoNotOptimize(reply);

    state.PauseTiming();
    dispatcher.reset();
    state.ResumeTiming();
  }
}
// A fixed count: each iteration assembles a whole engine outside the timed region.
BENCHMARK_CAPTURE(BM_FirstKeyAfterStart, sample, DataSet::Sample)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(50);
BENCHMARK_CAPTURE(BM_FirstKeyAfterStart, generated, DataSet::Generated)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(10);

} // namespace
