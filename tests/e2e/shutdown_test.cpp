// Ending the server with SIGINT or SIGTERM, once or again and again during the save, with a
// client still connected and words committed since the last save: the process ends with exit
// code 0 and the learning files, the input log and the log hold everything. Killed a few
// seconds after commits, it has saved them already, also while typing goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_client.h"
#include "tests/e2e/server_process.h"

namespace kestrune::e2e {
namespace shutdown_test {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether the process catches both SIGINT and SIGTERM (its SigCgt mask in /proc).
bool catches_int_and_term(int pid) {
  const std::string status = file_text("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("SigCgt:");
  if (at == std::string::npos) {
    return false;
  }
  const unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
  const unsigned long long wanted = 1ull << (SIGINT - 1) | 1ull << (SIGTERM - 1);
  return (mask & wanted) == wanted;
}

// A server started on `fixture`, with a session open in which 你好 and 世界 were committed.
struct ServerWithTwoCommits {
  std::unique_ptr<ServerProcess> process;
  std::unique_ptr<server::ByteStream> stream;
};

void start_and_commit_two_words(const ServerFixture& fixture, std::uint64_t session,
                                ServerWithTwoCommits& out) {
  out.process = ServerProcess::start(fixture);
  ASSERT_TRUE(out.process);
  ASSERT_TRUE(out.process->wait_ready()) << fixture.log_text();
  out.stream = connect_to(fixture.socket_path());
  ASSERT_TRUE(out.stream);
  client::tell(*out.stream, client::open_session(session));
  EXPECT_EQ(client::type_and_commit(*out.stream, session, "nihao"), "你好");
  EXPECT_EQ(client::type_and_commit(*out.stream, session, "shijie"), "世界");
}

TEST(ServerShutdown, ASignalAfterCommitsSavesEverythingAndEndsWithExitCodeZero) {
  const struct {
    const char* name;
    std::vector<int> signals; // sent back to back: all but the first arrive during the end
    const char* cause;        // of several pending signals the system may deliver SIGINT first
  } cases[] = {
      {"SIGTERM", {SIGTERM}, "SIGTERM"},
      {"SIGINT", {SIGINT}, "SIGINT"},
      {"a second and third signal during the save", {SIGTERM, SIGINT, SIGTERM}, "SIG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerFixture fixture;
    ServerWithTwoCommits server;
    ASSERT_NO_FATAL_FAILURE(start_and_commit_two_words(fixture, 3, server));
    auto& [process, stream] = server;
    // A composition left open, and the connection with it.
    client::ask(*stream, client::typed(3, 'w'));

    for (const int number : c.signals) {
      process->send_signal(number);
    }
    EXPECT_EQ(process->wait_exit(), 0) << fixture.output_text();

    const std::string choices = file_text(fixture.user_folder() / "user.tsv");
    EXPECT_THAT(choices, HasSubstr("你好\t1\n"));
    EXPECT_THAT(choices, HasSubstr("世界\t1\n"));
    EXPECT_THAT(file_text(fixture.user_folder() / "user-ngram.tsv"), HasSubstr("\n你好\t世界\t"));
    const std::string input_log = file_text(fixture.user_folder() / "input-log.jsonl");
    EXPECT_THAT(input_log, HasSubstr("\"你好\""));
    EXPECT_THAT(input_log, HasSubstr("\"世界\""));
    EXPECT_TRUE(fs::is_regular_file(fixture.user_folder() / "usage.tsv"));
    const std::string log = fixture.log_text();
    EXPECT_THAT(log, HasSubstr(std::string("收到结束请求，保存学习数据后退出 cause=") + c.cause));
  }
}

// A crash cannot lose what was committed a few seconds before it: the server saves once the
// keys pause, with the session still open, and SIGKILL leaves the saved files behind.
TEST(ServerShutdown, AKillAFewSecondsAfterCommitsLosesNoneOfThem) {
  ServerFixture fixture;
  ServerWithTwoCommits server;
  ASSERT_NO_FATAL_FAILURE(start_and_commit_two_words(fixture, 4, server));
  auto& process = server.process;

  // The learning files, then the input log, then the usage statistics: a save goes in this
  // order, so all of them hold both words once it is done.
  const fs::path user = fixture.user_folder();
  const auto saved = [&] {
    const std::string choices = file_text(user / "user.tsv");
    const std::string input_log = file_text(user / "input-log.jsonl");
    return choices.find("你好\t1\n") != std::string::npos &&
           choices.find("世界\t1\n") != std::string::npos &&
           file_text(user / "user-ngram.tsv").find("\n你好\t世界\t") != std::string::npos &&
           input_log.find("\"你好\"") != std::string::npos &&
           input_log.find("\"世界\"") != std::string::npos &&
           fs::is_regular_file(user / "usage.tsv");
  };
  EXPECT_TRUE(eventually(saved, std::chrono::seconds(15))) << fixture.log_text();
  process->kill();
  EXPECT_TRUE(saved());
}

// The count of `word` in the choices file's text; 0 when it is not there.
unsigned long chosen_count(const std::string& choices, const std::string& word) {
  const std::string start = word + "\t";
  for (std::size_t at = 0; at < choices.size();) {
    const std::size_t end = std::min(choices.find('\n', at), choices.size());
    if (choices.compare(at, start.size(), start) == 0) {
      return std::stoul(choices.substr(at + start.size(), end - at - start.size()));
    }
    at = end + 1;
  }
  return 0;
}

// Typing goes on after a commit, at the pace of a quick, a steady and a slow typist (a letter,
// then Backspace, and so on), so that it never pauses for the two seconds after which the server
// saves: the committed word still reaches the learning file, long before the once-a-minute save.
// When it does is the save rule's, tested on a fake clock with the main loop; a wall clock on a
// shared machine cannot time it.
TEST(ServerShutdown, TypingOnAfterACommitTheWordIsSavedWithoutAPause) {
  using namespace std::chrono_literals;
  ServerFixture fixture;
  auto process = ServerProcess::start(fixture);
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();
  auto stream = connect_to(fixture.socket_path());
  ASSERT_TRUE(stream);
  const fs::path choices = fixture.user_folder() / "user.tsv";
  // Well under the minute after which the server saves whatever else happens.
  constexpr auto kGiveUp = 30s;

  unsigned long round = 0;
  for (const auto pace : {250ms, 600ms, 900ms}) {
    ++round;
    SCOPED_TRACE("a key every " + std::to_string(pace.count()) + " ms");
    const std::uint64_t session = 10 + round;
    client::tell(*stream, client::open_session(session));
    ASSERT_EQ(client::type_and_commit(*stream, session, "nihao"), "你好");
    const auto committed = std::chrono::steady_clock::now();

    bool saved = false;
    auto next_key = committed + pace;
    bool letter = true;
    while (std::chrono::steady_clock::now() - committed < kGiveUp) {
      if (chosen_count(file_text(choices), "你好") == round) {
        saved = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= next_key) {
        client::ask(*stream,
                    letter ? client::typed(session, 'n')
                           : server::ClientMessage{server::ClientMessage::Key{
                                 server::SessionId{session}, server::KeyEvent{.virtual_key = 8}}});
        letter = !letter;
        next_key += pace;
      }
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(saved) << file_text(choices);

    // A close saves at once, so the next round's commit is the first thing learned since.
    client::tell(*stream, server::ClientMessage{
                              server::ClientMessage::CloseSession{server::SessionId{session}}});
    client::ask(*stream,
                server::ClientMessage{server::ClientMessage::Poll{server::SessionId{session}}});
  }
  process->kill();
}

// A signal that comes while the server is still starting is kept for its main loop.
TEST(ServerShutdown, ASignalDuringStartUpEndsTheServerOnceItServes) {
  ServerFixture fixture;
  auto process = ServerProcess::start(fixture);
  ASSERT_TRUE(process);
  // The handlers are installed before anything else; give the program that moment.
  ASSERT_TRUE(
      eventually([&] { return catches_int_and_term(process->pid()) || !process->running(); },
                 std::chrono::seconds(10)));
  process->send_signal(SIGTERM);
  EXPECT_EQ(process->wait_exit(), 0) << fixture.output_text();
  EXPECT_THAT(fixture.log_text(), HasSubstr("岚舟 Windows Server 就绪"));
  EXPECT_THAT(fixture.log_text(), HasSubstr("收到结束请求，保存学习数据后退出 cause=SIGTERM"));
}

} // namespace shutdown_test
} // namespace kestrune::e2e
