// Many text-service clients at once on the server's socket, each typing pinyin in two sessions
// of its own: letters, page and highlight keys, commits by digit and space, polls, caret
// updates and session switches. Every reply is counted and checked against its own request
// (kind, session, the candidate a commit chose from the frame before, frames inside their
// pages), and the time of each answered request is kept for the latency distribution. The
// server holds one composition, as one focused field has, and another session's key ends it:
// so the clients take turns for the keys of a word, while every other client sends its polls
// and caret updates beside the typist.
//
//   auto round = e2e::load::run_clients(socket, {.clients = 64, .keys_per_client = 2000});
//   EXPECT_TRUE(round.problems.empty()) << round.problems.front();
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrune::e2e::load {

struct LoadPlan {
  int clients = 64;
  int keys_per_client = 2000;
  std::uint32_t seed = 1; // each client's script follows from it and the client's number
};

struct LoadRound {
  std::uint64_t requests = 0; // sent, with or without a reply
  std::uint64_t keys = 0;     // Key requests among them
  std::uint64_t replies = 0;  // received
  std::uint64_t expected_replies = 0;
  std::uint64_t commits = 0;
  std::vector<std::chrono::nanoseconds> latencies; // one per answered request
  std::vector<std::string> problems;               // the first few, each naming its client
  std::chrono::nanoseconds elapsed{0};
};

// Runs every client on its own thread and connection until each has typed its keys.
LoadRound run_clients(const std::filesystem::path& socket, const LoadPlan& plan);

// The `q` quantile (0..1) of the latencies, in microseconds.
double latency_quantile_us(std::vector<std::chrono::nanoseconds> latencies, double q);

// The resident memory of a process in MiB, from /proc; 0 when it cannot be read.
double resident_mib(int pid);

} // namespace kestrune::e2e::load
