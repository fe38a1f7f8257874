// The real kestrune_server program as a user meets it (the one built beside this benchmark, or
// the one KESTRUNE_BENCH_SERVER names): started on the repository's data (the data root two
// levels above build/linux/, so data/generated when `make data` has run), with a
// fresh user folder, no display and its own socket folder, and driven over its socket as the
// text-service component drives it. The figures include the program's start, the pipe's round
// trip and whatever the process holds, which the in-process benchmarks of bench_server leave
// out.
//
// - BM_ServerReady: from the start of the process until its socket accepts a connection
//   (`ready_ms`, the iteration time), then the first key of a fresh session (`first_key_ms`):
//   what a user waits for right after logging in.
// - BM_ServerTypesEvalSet: one iteration types every line of the evaluation set (eval_lines.h,
//   the development set dev300 by default) key by key, each line ended by Escape. Of the
//   letter keys, as the client waits for them: `median_us`, `p99_us`, `max_us`, `mean_us`. After
//   the run, the server's memory (process_memory.h): `rss_mib` all resident, `private_mib` its
//   own (what Task Manager shows), `mapped_data_mib` the resident part of the mapped containers.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "apps/server/ipc/byte_stream.h"
#include "apps/server/ipc/client_message.h"
#include "bench/support/eval_lines.h"
#include "bench/support/typing_messages.h"
#include "bench/support/process_memory.h"
#include "tests/support/pipe_test_codec.h"
#include "tests/support/socket_client.h"

extern char** environ;

namespace {

using namespace kestrune;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The folders of one run (user, local, socket), in /tmp so that the socket path stays short;
// removed with the object.
class RunFolders {
public:
  RunFolders() {
    std::string pattern = "/tmp/kestrune-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
      root_ = pattern;
      fs::create_directories(root_ / "appdata");
      fs::create_directories(root_ / "local");
    }
  }
  ~RunFolders() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  RunFolders(const RunFolders&) = delete;
  RunFolders& operator=(const RunFolders&) = delete;

  bool ok() const { return !root_.empty(); }
  const fs::path& root() const { return root_; }
  fs::path socket() const { return root_ / "kestrune" / "kestrune.sock"; }

private:
  fs::path root_;
};

// The server program, killed when the object goes.
class Server {
public:
  // Starts the program and notes when.
  static std::unique_ptr<Server> start(const RunFolders& folders) {
    const std::string appdata = (folders.root() / "appdata").string();
    const std::string local = (folders.root() / "local").string();
    const std::string runtime = folders.root().string();
    std::vector<std::string> environment;
    const std::vector<std::string> replaced = {
        "APPDATA",        "LOCALAPPDATA",      "XDG_RUNTIME_DIR", "HOME",
        "KESTRUNE_DICT",  "KESTRUNE_GLOSSARY", "KESTRUNE_LOG",    "XDG_CONFIG_HOME",
        "XDG_STATE_HOME", "DISPLAY",           "KESTRUNE_UI_DUMP"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      if (std::find(replaced.begin(), replaced.end(), text.substr(0, text.find('='))) ==
          replaced.end()) {
        environment.push_back(text);
      }
    }
    environment.push_back("APPDATA=" + appdata);
    environment.push_back("LOCALAPPDATA=" + local);
    environment.push_back("XDG_RUNTIME_DIR=" + runtime);
    environment.push_back("HOME=" + appdata);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const char* chosen = std::getenv("KESTRUNE_BENCH_SERVER");
    const std::string program =
        chosen != nullptr && *chosen != '\0' ? chosen : KESTRUNE_SERVER_PROGRAM;

    const Clock::time_point started = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
      return nullptr;
    }
    if (pid == 0) {
      // Away from any project .env file; the output is not wanted.
      if (::chdir(runtime.c_str()) != 0) {
        ::_exit(127);
      }
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
      }
      char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
      ::execve(program.c_str(), argv, envp.data());
      ::_exit(127);
    }
    return std::unique_ptr<Server>(new Server(pid, started));
  }

  ~Server() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Connects as soon as the socket accepts; none when the program ended or 30 s passed.
  std::unique_ptr<server::ByteStream> wait_ready(const fs::path& socket) {
    const Clock::time_point deadline = started_ + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
      if (auto stream = test_support::connect_to_socket(socket)) {
        return stream;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        return nullptr;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return nullptr;
  }

  int pid() const { return pid_; }
  Clock::time_point started() const { return started_; }

private:
  Server(int pid, Clock::time_point started) : pid_(pid), started_(started) {}
  int pid_;
  Clock::time_point started_;
};

// A request and its reply; false when either failed.
bool ask(server::ByteStream& stream, const server::ClientMessage& message) {
  return test_support::send_request(stream, message) &&
         test_support::receive_reply(stream).has_value();
}

bool tell(server::ByteStream& stream, const server::ClientMessage& message) {
  return test_support::send_request(stream, message).has_value();
}

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void BM_ServerReady(benchmark::State& state) {
  double first_key_ms = 0;
  for (auto _ : state) {
    RunFolders folders;
    auto server = folders.ok() ? Server::start(folders) : nullptr;
    if (!server) {
      state.SkipWithError("the server could not be started");
      return;
    }
    auto stream = server->wait_ready(folders.socket());
    const Clock::time_point ready = Clock::now();
    if (!stream) {
      state.SkipWithError("the server never accepted a connection");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(ready - server->started()).count());
    if (!tell(*stream, bench::open_session())) {
      state.SkipWithError("OpenSession failed");
      return;
    }
    const Clock::time_point before = Clock::now();
    if (!ask(*stream, bench::letter_key('n'))) {
      state.SkipWithError("the first key got no reply");
      return;
    }
    first_key_ms += milliseconds(Clock::now() - before);
  }
  state.counters["first_key_ms"] =
      benchmark::Counter(first_key_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ServerReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ServerTypesEvalSet(benchmark::State& state) {
  const std::vector<std::string> lines = bench::read_eval_lines();
  std::vector<std::int64_t> letter_ns;
  bench::ProcessMemory memory;
  for (auto _ : state) {
    RunFolders folders;
    auto server = folders.ok() ? Server::start(folders) : nullptr;
    auto stream = server ? server->wait_ready(folders.socket()) : nullptr;
    if (!stream || !tell(*stream, bench::open_session())) {
      state.SkipWithError("the server could not be started");
      return;
    }
    const auto timed_key = [&](char letter) {
      const Clock::time_point before = Clock::now();
      const bool answered = ask(*stream, bench::letter_key(letter));
      letter_ns.push_back(
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - before).count());
      return answered;
    };
    for (const std::string& line : lines) {
      bool answered = timed_key(line.front()) && tell(*stream, bench::position_candidates());
      for (std::size_t i = 1; answered && i < line.size(); ++i) {
        answered = timed_key(line[i]);
      }
      if (!answered || !ask(*stream, bench::escape_key())) {
        state.SkipWithError("a key got no reply");
        return;
      }
    }
    memory = bench::process_memory(server->pid());
  }
  double total = 0;
  for (const std::int64_t ns : letter_ns) {
    total += static_cast<double>(ns);
  }
  state.counters["keys"] = static_cast<double>(letter_ns.size());
  state.counters["mean_us"] = letter_ns.empty() ? 0.0 : total / 1e3 / letter_ns.size();
  state.counters["median_us"] = bench::quantile_of(letter_ns, 0.5) / 1e3;
  state.counters["p99_us"] = bench::quantile_of(letter_ns, 0.99) / 1e3;
  state.counters["max_us"] = bench::quantile_of(letter_ns, 1.0) / 1e3;
  state.counters["rss_mib"] = memory.resident_mib;
  state.counters["private_mib"] = memory.private_mib;
  state.counters["mapped_data_mib"] = memory.mapped_data_mib;
}
// One iteration: a whole pass over the evaluation set takes seconds.
BENCHMARK(BM_ServerTypesEvalSet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
