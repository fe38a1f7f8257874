// The developer's terminal client against the real server: the keys it types come back as
// frames with numbered candidates and as a commit; it outlives a restart of the server, and
// writes no terminal modes into a pipe.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tests/e2e/server_process.h"

namespace kestrune::e2e::try_client_test {

using namespace std::chrono_literals;

std::string run(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
      output.append(buffer, n);
    }
    ::pclose(pipe);
  }
  return output;
}

TEST(TryClient, TypesIntoTheServerAndPrintsFramesAndCommits) {
  ServerFixture fixture;
  auto process = ServerProcess::start(fixture);
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();
  const std::string output = run(std::string(KESTRUNE_TRY_PROGRAM) + " --socket '" +
                                 fixture.socket_path().string() + "' --keys nihao1 </dev/null");
  EXPECT_THAT(output, ::testing::HasSubstr("[ni'hao]  >1.你好"));
  EXPECT_THAT(output, ::testing::HasSubstr("提交: 你好"));
  process->kill();
}

// The keys a terminal cannot send as they are: Shift+1 (as "!") reaches the server as the
// digit with shift, which types its mark; Alt+1 (here in the CSI u form, since --keys reads Esc
// and a key as two keys) as the digit with alt, the delete shortcut; Esc alone clears the
// composition; Ctrl-E switches to English mode, where letters make an English word.
TEST(TryClient, TypesShiftDigitsAltDigitsEscAndTheEnglishMode) {
  ServerFixture fixture;
  auto process = ServerProcess::start(fixture);
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();
  const std::string output =
      run(std::string(KESTRUNE_TRY_PROGRAM) + " --socket '" + fixture.socket_path().string() +
          "' --keys \"$(printf 'nihao!ni\\033[49;3u\\033\\005hi ')\" </dev/null");
  EXPECT_THAT(output, ::testing::HasSubstr("提交: 你好！"));
  EXPECT_THAT(output, ::testing::HasSubstr("是词库里的词，也没有学习记录，没什么可删"));
  EXPECT_THAT(output, ::testing::HasSubstr("(英文模式)"));
  // The Esc left nothing to commit: the space after "hi" commits the English word alone.
  EXPECT_THAT(output, ::testing::HasSubstr("提交: hi "));
  EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("提交: 你 ")));
  process->kill();
}

// kestrune_try typing what the test writes: its standard input a pipe or a terminal (the
// test holds the terminal's other end), its standard output a pipe the test reads.
class TryProcess {
public:
  enum class Input { Pipe, Terminal };

  static std::unique_ptr<TryProcess> start(const std::filesystem::path& socket, Input input) {
    int keys[2] = {-1, -1}; // [0] the client's end, [1] the test's
    if (input == Input::Pipe) {
      if (::pipe2(keys, O_CLOEXEC) != 0) {
        return nullptr;
      }
    } else {
      keys[1] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (keys[1] < 0 || ::grantpt(keys[1]) != 0 || ::unlockpt(keys[1]) != 0) {
        return nullptr;
      }
      keys[0] = ::open(::ptsname(keys[1]), O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (keys[0] < 0) {
        return nullptr;
      }
    }
    int output[2] = {-1, -1};
    if (::pipe2(output, O_CLOEXEC) != 0) {
      return nullptr;
    }
    const std::string program = KESTRUNE_TRY_PROGRAM;
    const std::string socket_text = socket.string();
    const pid_t pid = ::fork();
    if (pid < 0) {
      return nullptr;
    }
    if (pid == 0) {
      ::dup2(keys[0], STDIN_FILENO);
      ::dup2(output[1], STDOUT_FILENO);
      ::dup2(output[1], STDERR_FILENO);
      char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--socket"),
                      const_cast<char*>(socket_text.c_str()), nullptr};
      ::execv(program.c_str(), argv);
      ::_exit(127);
    }
    ::close(keys[0]);
    ::close(output[1]);
    ::fcntl(output[0], F_SETFL, O_NONBLOCK);
    return std::unique_ptr<TryProcess>(new TryProcess(pid, keys[1], output[0]));
  }

  ~TryProcess() {
    if (!status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(keys_);
    ::close(output_);
  }
  TryProcess(const TryProcess&) = delete;
  TryProcess& operator=(const TryProcess&) = delete;

  bool type(std::string_view bytes) {
    return ::write(keys_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Everything the client wrote so far.
  const std::string& output() {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(output_, buffer, sizeof buffer)) > 0) {
      output_text_.append(buffer, static_cast<std::size_t>(n));
    }
    return output_text_;
  }
  // True once the client has written `text` after byte `from` of its output.
  bool wait_for(std::string_view text, std::size_t from = 0) {
    return eventually([&] { return output().find(text, from) != std::string::npos; }, 10s);
  }
  std::optional<int> wait_exit() {
    eventually(
        [&] {
          int status = 0;
          if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          }
          return status_.has_value();
        },
        10s);
    return status_;
  }

private:
  TryProcess(pid_t pid, int keys, int output) : pid_(pid), keys_(keys), output_(output) {}
  pid_t pid_;
  int keys_;
  int output_;
  std::string output_text_;
  std::optional<int> status_;
};

constexpr std::string_view kHelpStart = "岚舟 · 输入拼音";
constexpr std::string_view kGone = "服务端已断开";
constexpr std::string_view kBack = "服务端已重新连接";

// A server on a fresh fixture and the client started against it, its help shown.
class TryClientOnServer : public ::testing::Test {
protected:
  void start_both(TryProcess::Input input) {
    server = ServerProcess::start(fixture);
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->wait_ready()) << fixture.log_text();
    client = TryProcess::start(fixture.socket_path(), input);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->wait_for(kHelpStart)) << client->output();
  }

  ServerFixture fixture;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<TryProcess> client;
};

// The server restarts under a running client: the key that found it gone waits, and once
// the server is back the client opens a new session and goes on with it.
TEST_F(TryClientOnServer, GoesOnAfterTheServerRestarts) {
  ASSERT_NO_FATAL_FAILURE(start_both(TryProcess::Input::Pipe));
  client->type("ni");
  ASSERT_TRUE(client->wait_for("[ni]")) << client->output();

  server->send_signal(SIGTERM);
  ASSERT_EQ(server->wait_exit(), 0);
  client->type("n");
  ASSERT_TRUE(client->wait_for(kGone)) << client->output();

  server = ServerProcess::start(fixture);
  ASSERT_TRUE(server);
  ASSERT_TRUE(server->wait_ready()) << fixture.log_text();
  const std::size_t gone_at = client->output().find(kGone);
  ASSERT_TRUE(client->wait_for(kBack, gone_at)) << client->output();
  client->type("ihao1");
  ASSERT_TRUE(client->wait_for("提交: 你好", client->output().find(kBack))) << client->output();
  client->type("\x03");
  EXPECT_EQ(client->wait_exit(), 0) << client->output();
}

// With no key typed, the client says that the server has gone, and that it is back once it
// is: it asks after the server while it waits for keys, on a terminal and from a pipe alike.
class TryClientWithoutAKey : public TryClientOnServer,
                             public ::testing::WithParamInterface<TryProcess::Input> {};

TEST_P(TryClientWithoutAKey, SaysTheServerWentAndCameBack) {
  ASSERT_NO_FATAL_FAILURE(start_both(GetParam()));
  server->send_signal(SIGTERM);
  ASSERT_EQ(server->wait_exit(), 0);
  ASSERT_TRUE(client->wait_for(kGone)) << client->output();

  server = ServerProcess::start(fixture);
  ASSERT_TRUE(server);
  ASSERT_TRUE(server->wait_ready()) << fixture.log_text();
  ASSERT_TRUE(client->wait_for(kBack, client->output().find(kGone))) << client->output();
  client->type("\x03");
  EXPECT_EQ(client->wait_exit(), 0) << client->output();
}

INSTANTIATE_TEST_SUITE_P(Inputs, TryClientWithoutAKey,
                         ::testing::Values(TryProcess::Input::Pipe, TryProcess::Input::Terminal),
                         [](const ::testing::TestParamInfo<TryProcess::Input>& info) {
                           return info.param == TryProcess::Input::Pipe ? "FromAPipe"
                                                                        : "OnATerminal";
                         });

// While the client waits for the server, Ctrl-C ends it; the server is not needed for that.
TEST_F(TryClientOnServer, CtrlCEndsTheClientWhileTheServerIsGone) {
  ASSERT_NO_FATAL_FAILURE(start_both(TryProcess::Input::Terminal));
  server->kill();
  client->type("n");
  ASSERT_TRUE(client->wait_for(kGone)) << client->output();
  client->type("\x03");
  EXPECT_EQ(client->wait_exit(), 0) << client->output();
}

// Typed on a terminal, the output piped on (`kestrune_try | tee f`): the pipe gets the
// transcript and none of the terminal's mode switches.
TEST_F(TryClientOnServer, WritesNoTerminalModesIntoAPipe) {
  ASSERT_NO_FATAL_FAILURE(start_both(TryProcess::Input::Terminal));
  // The help follows the switch to raw mode, so the keys from here on are read as keys.
  client->type("nihao1");
  ASSERT_TRUE(client->wait_for("提交: 你好")) << client->output();
  client->type("\x03");
  ASSERT_EQ(client->wait_exit(), 0) << client->output();
  EXPECT_THAT(client->output(), ::testing::Not(::testing::HasSubstr("\x1b[>4")));
}

} // namespace kestrune::e2e::try_client_test
