// Every file the server rewrites is all-or-nothing for a process killed at any moment: a child
// (forked by kestrune_crash_writer) writes generation after generation of the six learning files,
// usage.tsv, user-vocab.tsv and config.toml (the last through the one-key rewrite) until it is
// killed with SIGKILL; after each of 1,000 kills every file must be exactly one whole
// generation, never older than before. The server then starts on what is left and finds what
// was learned.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_client.h"
#include "tests/e2e/server_process.h"
#include "tests/support/learning_generations.h"

extern char** environ;

namespace kestrune::e2e {
namespace crash_safe_files_test {

namespace fs = std::filesystem;
using namespace test_support::generations;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kKills = 1000;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder on tmpfs where there is one: what a killed process leaves does not depend on the
// disk, and tmpfs keeps a thousand rounds of syncs short.
fs::path scratch_folder(const std::string& name) {
  const fs::path base =
      fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string pattern = (base / (name + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return {};
  }
  return pattern;
}

// The exact bytes of every file of a generation, written once in a folder of their own.
class References {
public:
  explicit References(fs::path folder) : folder_(std::move(folder)) {}
  ~References() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  References(const References&) = delete;
  References& operator=(const References&) = delete;

  const std::string& of(std::uint64_t g, std::size_t file) {
    // Files only move forward and lie at most a generation apart: older ones are not asked for
    // again.
    texts_.erase(texts_.begin(), texts_.lower_bound(g > 4 ? g - 4 : 0));
    auto [it, added] = texts_.try_emplace(g);
    if (added) {
      fs::remove(folder_ / "config.toml"); // the rewrite starts from the default text
      write_generation(folder_, make_generation(g));
      for (std::size_t i = 0; i < kFiles.size(); ++i) {
        it->second[i] = file_text(folder_ / kFiles[i]);
      }
    }
    return it->second[file];
  }

private:
  fs::path folder_;
  std::map<std::uint64_t, std::array<std::string, kFiles.size()>> texts_;
};

// The writers' starter (kestrune_crash_writer) for one folder, driven over two pipes.
class WriterStarter {
public:
  explicit WriterStarter(const fs::path& folder) {
    // Close-on-exec: a starter of another folder must not hold this one's input open.
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = KESTRUNE_CRASH_WRITER;
    const std::string folder_text = folder.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(folder_text.c_str()),
                    nullptr};
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    commands_ = in[1];
    answers_ = out[0];
  }
  ~WriterStarter() {
    ::close(commands_); // the starter reads the end of its input and ends
    ::close(answers_);
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  WriterStarter(const WriterStarter&) = delete;
  WriterStarter& operator=(const WriterStarter&) = delete;

  // Starts a writer at generation `first` and returns once it is about to write.
  bool start(std::uint64_t first) { return say("start " + std::to_string(first) + "\n", 'w'); }
  // SIGKILL, and returns once the writer is gone.
  bool kill() { return say("kill\n", 'd'); }

private:
  bool say(const std::string& command, char answer) {
    if (pid_ <= 0 || ::write(commands_, command.data(), command.size()) !=
                         static_cast<ssize_t>(command.size())) {
      return false;
    }
    char got = 0;
    return ::read(answers_, &got, 1) == 1 && got == answer;
  }

  pid_t pid_ = -1;
  int commands_ = -1;
  int answers_ = -1;
};

// What one writer's folder went through: kills, files found whole, writes cut short, and the
// first problem, if any.
struct Lane {
  fs::path folder;
  int kills = 0;
  int files_checked = 0;
  int torn_writes = 0; // kills that left a temporary file: they came inside a write
  std::uint64_t last_generation = 0;
  std::string problem;
};

// `kills` times: start the writer where the files stand, kill it after a random delay of up
// to `longest`, then check every file.
void run_lane(Lane& lane, int kills, std::uint32_t seed, std::chrono::microseconds longest) {
  References references(scratch_folder("kestrune-kill-references"));
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> delay(0, longest.count());
  std::array<std::optional<std::uint64_t>, kFiles.size()> last{};
  std::uint64_t next = 1;
  WriterStarter writers(lane.folder);
  const auto fail = [&](std::string_view file, const std::string& what) {
    lane.problem = std::string(file) + " " + what + " after kill " + std::to_string(lane.kills);
  };
  for (; lane.kills < kills && lane.problem.empty(); ++lane.kills) {
    if (!writers.start(next)) {
      lane.problem = "the writer did not start";
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    if (!writers.kill()) {
      lane.problem = "the writer was not killed";
      return;
    }

    for (std::size_t file = 0; file < kFiles.size() && lane.problem.empty(); ++file) {
      const fs::path path = lane.folder / kFiles[file];
      if (!fs::exists(path)) {
        if (last[file]) {
          fail(kFiles[file], "vanished");
        }
        continue;
      }
      const std::string text = file_text(path);
      const auto g = generation_of(file, text);
      if (!g) {
        fail(kFiles[file], "is not whole");
      } else if (text != references.of(*g, file)) {
        fail(kFiles[file], "differs from generation " + std::to_string(*g));
      } else if (*g < last[file].value_or(0)) {
        fail(kFiles[file], "went back");
      } else {
        last[file] = g;
        next = std::max(next, *g + 1);
        ++lane.files_checked;
      }
    }
    for (const auto& entry : fs::directory_iterator(lane.folder)) {
      if (entry.path().filename().string().find(".tmp-") != std::string::npos) {
        ++lane.torn_writes;
        fs::remove(entry.path());
      }
    }
  }
  lane.last_generation = next - 1;
}

TEST(CrashSafeFiles, EveryFileIsOneWholeGenerationAfterEachKillAndTheServerStartsOnThem) {
  // A kill comes anywhere within about two generations' writing.
  const fs::path timing = scratch_folder("kestrune-kill-timing");
  ASSERT_FALSE(timing.empty());
  const Generation sample = make_generation(1);
  const auto started = std::chrono::steady_clock::now();
  write_generation(timing, sample);
  const auto generation_time = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);
  fs::remove_all(timing);

  // Two folders at once keep the run short.
  constexpr int kLanes = 2;
  std::vector<Lane> lanes(kLanes);
  std::vector<std::thread> threads;
  for (int i = 0; i < kLanes; ++i) {
    lanes[i].folder = scratch_folder("kestrune-kills");
    ASSERT_FALSE(lanes[i].folder.empty());
    threads.emplace_back(run_lane, std::ref(lanes[i]), kKills / kLanes, 29 + i,
                         2 * generation_time);
  }
  int kills = 0;
  int files_checked = 0;
  int torn_writes = 0;
  for (int i = 0; i < kLanes; ++i) {
    threads[i].join();
    EXPECT_EQ(lanes[i].problem, "") << "writer " << i;
    kills += lanes[i].kills;
    files_checked += lanes[i].files_checked;
    torn_writes += lanes[i].torn_writes;
  }
  std::cout << "[ figures  ] " << kills << " kills, " << files_checked << " files checked whole, "
            << torn_writes << " writes cut short (one generation: " << generation_time.count()
            << " us)\n";
  EXPECT_EQ(kills, kKills);
  EXPECT_GT(torn_writes, 0) << "no kill came inside a write";
  const fs::path folder = lanes[0].folder;
  for (int i = 1; i < kLanes; ++i) {
    fs::remove_all(lanes[i].folder);
  }

  // The server starts on what is left (a copy in its user folder) and reads all of it.
  ServerFixture fixture;
  fs::create_directories(fixture.user_folder());
  for (const std::string_view name : kFiles) {
    if (fs::exists(folder / name)) {
      fs::copy_file(folder / name, fixture.user_folder() / name);
    }
  }
  fs::remove_all(folder);
  auto process = ServerProcess::start(fixture);
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();
  auto stream = connect_to(fixture.socket_path());
  ASSERT_TRUE(stream);
  client::tell(*stream, client::open_session(5));
  server::ServerMessage typed;
  for (const char letter : kUserWordLetters) {
    typed = client::ask(*stream, client::typed(5, letter));
  }
  const auto* result = client::key_result(typed);
  ASSERT_NE(result, nullptr);
  std::vector<std::string> candidates;
  for (const auto& item : result->frame.candidates.items) {
    candidates.push_back(item.text);
  }
  EXPECT_THAT(candidates, ::testing::Contains(std::string(kUserWord)));
  const std::string log = fixture.log_text();
  EXPECT_THAT(log, Not(HasSubstr("学习数据读取失败")));
  EXPECT_THAT(log, Not(HasSubstr("格式不对")));
  EXPECT_THAT(log, Not(HasSubstr("配置解析失败")));
  process->kill();
}

} // namespace crash_safe_files_test
} // namespace kestrune::e2e
