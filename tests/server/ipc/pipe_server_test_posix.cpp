// The Linux stand-in of the named pipe, end to end over real Unix sockets in a temporary
// folder: concurrent clients served in order, a second server refused, bad and broken clients
// ending only their own connection, the folder and socket rights, and the end of the main loop.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "apps/server/ipc/internal/socket_path.h"
#include "apps/server/ipc/pipe_server.h"
#include "kestrune/base/env.h"
#include "kestrune/base/log.h"
#include "tests/server/ipc/fake_main_loop.h"
#include "tests/support/pipe_test_codec.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kestrune::server {
namespace {

using test_support::eventually;
using test_support::FakeMainLoop;

constexpr std::string_view kPipeName = "\\\\.\\pipe\\kestrune";

// A client end of the socket, with reads bounded in time so that no test can hang on one.
class SocketClient final : public ByteStream {
public:
  // Returns nullptr when the connection is refused, which one test expects, so callers check the
  // result before using it.
  static std::unique_ptr<SocketClient> connect(std::string_view pipe_name = kPipeName) {
    const std::string path = internal::pipe_socket_path(pipe_name).string();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // With this limit a recv that waits 10 seconds fails with an error instead of blocking on.
    timeval limit{.tv_sec = 10, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return nullptr;
    }
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<SocketClient>(new SocketClient(fd));
  }
  ~SocketClient() override { ::close(fd_); }

  std::expected<std::size_t, IoError> read(std::span<std::byte> buffer) override {
    // A result of 0 means that the peer closed the connection; it is passed on as a read of zero
    // bytes, not as an error.
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0) {
      return std::unexpected(IoError{IoErrorKind::Other, std::strerror(errno)});
    }
    return static_cast<std::size_t>(n);
  }
  std::expected<std::size_t, IoError> write(std::span<const std::byte> bytes) override {
    // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and
    // by default kill the test process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      return std::unexpected(IoError{IoErrorKind::BrokenPipe, std::strerror(errno)});
    }
    return static_cast<std::size_t>(n);
  }
  void send_raw(std::string_view bytes) { ASSERT_TRUE(write(std::as_bytes(std::span(bytes)))); }
  // True when the server closed the connection (a read gives the end of the stream).
  bool closed_by_server() {
    std::byte byte{};
    auto got = read(std::span(&byte, 1));
    // A timeout arrives as an error and a stray reply as one byte, so neither passes for a close.
    return got && *got == 0;
  }

private:
  explicit SocketClient(int fd) : fd_(fd) {}
  int fd_;
};

ClientMessage poll(std::uint64_t session) {
  return ClientMessage{ClientMessage::Poll{SessionId{session}}};
}

// Answers each Poll with an Update whose notice names the session and the request's turn.
FakeMainLoop::Answer numbered_updates() {
  // The counts sit behind a shared_ptr because std::function may copy the lambda, and the copies
  // must go on counting together. Only the loop's thread calls it, so the map needs no lock. A new
  // session starts from 0, so its first notice is "1/1" for session 1.
  return [turns = std::make_shared<std::map<std::uint64_t, int>>()](
             const ClientMessage& request) -> std::optional<ServerMessage> {
    const int turn = ++(*turns)[request.session().value];
    Frame frame;
    frame.notice = std::to_string(request.session().value) + "/" + std::to_string(turn);
    return ServerMessage{ServerMessage::Update{request.session(), std::move(frame)}};
  };
}

// Turns each failure into text, so that a failed comparison in a test shows what went wrong.
std::string notice_of(const std::expected<ServerMessage, std::string>& reply) {
  if (!reply) {
    return "error: " + reply.error();
  }
  const auto* update = std::get_if<ServerMessage::Update>(&reply->kind);
  return update && update->frame.notice ? *update->frame.notice : "not an update";
}

// One full round trip. It makes no assertion itself and reports failure in its result, which lets
// a second thread call it and leave the checking to the test.
std::string ask(ByteStream& client, std::uint64_t session) {
  if (!test_support::send_request(client, poll(session))) {
    return "send failed";
  }
  return notice_of(test_support::receive_reply(client));
}

class PipeServerPosixTest : public ::testing::Test {
protected:
  // Starts a server whose main channel a fake main loop drains.
  void start(FakeMainLoop::Answer answer = numbered_updates()) {
    // The server takes the only sender; its connections must all be gone, and accepting stopped,
    // before the loop sees a disconnect.
    auto [tx, rx] = base::make_channel<MainMessage>();
    auto server = start_pipe_server(kPipeName, std::move(tx));
    ASSERT_TRUE(server) << to_string(server.error());
    server_.emplace(std::move(*server));
    loop_ = std::make_unique<FakeMainLoop>(std::move(rx), std::move(answer));
  }

  // Stops accepting; with every client gone the main channel then disconnects.
  bool stop_and_wait_for_the_end() {
    // Clients have to be reset before this call: one still connected keeps the main channel open,
    // and the wait would run into its limit and return false.
    server_->stop_accepting();
    return loop_->wait_until_disconnected();
  }

  base::ScopedLogCapture logs_;
  testing::TempDir runtime_;
  // Must come after runtime_, whose path it uses. It points the socket lookup of both server and
  // clients at the temporary folder.
  testing::ScopedEnv runtime_folder_{"XDG_RUNTIME_DIR", runtime_.path().string()};
  std::optional<PipeServer> server_;
  // Declared last, so destroyed first, and its destructor joins the loop's thread. A test that
  // leaves the server accepting would wait there until the loop's own 20-second limit.
  std::unique_ptr<FakeMainLoop> loop_;
};

TEST_F(PipeServerPosixTest, ServesTwoConcurrentClientsEachInOrder) {
  start();
  const auto listening = logs_->with_message("命名管道监听中");
  ASSERT_EQ(listening.size(), 1u);
  EXPECT_EQ(*listening[0].field("pipe"), kPipeName);
  // The socket that stands in for the pipe, which is what a client needs to know.
  ASSERT_NE(listening[0].field("socket"), nullptr);
  EXPECT_EQ(*listening[0].field("socket"), (runtime_.path() / "kestrune" / "kestrune.sock").string());

  auto first = SocketClient::connect();
  auto second = SocketClient::connect();
  ASSERT_TRUE(first && second);
  std::string first_log, second_log;
  // The two clients run at the same time, so their requests mix in the main loop in no fixed
  // order. The turn is counted per session, so each log must still read 1 to 20 without a gap.
  std::thread other([&] {
    for (int i = 0; i < 20; ++i) {
      second_log += ask(*second, 2) + " ";
    }
  });
  for (int i = 0; i < 20; ++i) {
    first_log += ask(*first, 1) + " ";
  }
  // The join comes before second_log is read, as the other thread writes to it.
  other.join();
  std::string want_first, want_second;
  for (int i = 1; i <= 20; ++i) {
    want_first += "1/" + std::to_string(i) + " ";
    want_second += "2/" + std::to_string(i) + " ";
  }
  EXPECT_EQ(first_log, want_first);
  EXPECT_EQ(second_log, want_second);

  // Both connections are closed first, so that the main channel can disconnect once accepting
  // stops.
  first.reset();
  second.reset();
  EXPECT_TRUE(stop_and_wait_for_the_end());
  EXPECT_EQ(loop_->handled().size(), 40u);
  EXPECT_EQ(logs_->with_message("建管道实例失败，停止接受").size(), 1u);
  EXPECT_EQ(logs_->with_message("客户端断开").size(), 2u);
}

TEST_F(PipeServerPosixTest, TheMainLoopOutlivesAcceptingWhileClientsRemain) {
  start();
  auto client = SocketClient::connect();
  ASSERT_TRUE(client);
  EXPECT_EQ(ask(*client, 1), "1/1");
  server_->stop_accepting();
  // Waits for the log line that marks the end of accepting, because a connect made right after
  // stop_accepting might still get through.
  ASSERT_TRUE(eventually([&] { return !logs_->with_message("建管道实例失败，停止接受").empty(); }));
  EXPECT_EQ(SocketClient::connect(), nullptr); // nobody accepts any more
  EXPECT_EQ(ask(*client, 1), "1/2");           // the connected client is served on
  client.reset();
  // The last sender goes with the client, not with the accepting side, so the loop ends only now.
  EXPECT_TRUE(loop_->wait_until_disconnected());
}

TEST_F(PipeServerPosixTest, ASecondServerIsRefusedAndTheFirstServesOn) {
  start();
  // The second server gets a channel of its own, which lets the test see what becomes of its
  // sender.
  auto [tx, rx] = base::make_channel<MainMessage>();
  auto second = start_pipe_server(kPipeName, std::move(tx));
  ASSERT_FALSE(second);
  EXPECT_EQ(to_string(second.error()), kPipeTakenMessage);
  // The refused server dropped its sending end of the main channel.
  EXPECT_EQ(rx.try_recv().error(), base::RecvError::Disconnected);

  auto client = SocketClient::connect();
  ASSERT_TRUE(client);
  EXPECT_EQ(ask(*client, 1), "1/1");
  client.reset();
  EXPECT_TRUE(stop_and_wait_for_the_end());
}

TEST_F(PipeServerPosixTest, ABadOrBrokenClientEndsOnlyItsOwnConnection) {
  start();
  auto good = SocketClient::connect();
  auto bad = SocketClient::connect();
  auto broken = SocketClient::connect();
  // This client sends nothing; closing it is an end between frames, and so must not cause a
  // warning.
  auto silent = SocketClient::connect();
  ASSERT_TRUE(good && bad && broken && silent);
  EXPECT_EQ(ask(*good, 1), "1/1");

  // A complete frame of three bytes that is not JSON. The explicit length 7 keeps the zero bytes
  // of the prefix in the string.
  bad->send_raw(std::string("\x03\x00\x00\x00{x}", 7));
  EXPECT_TRUE(bad->closed_by_server());
  broken->send_raw(std::string("\x40\x00", 2)); // half a prefix, then gone
  broken.reset();
  silent.reset(); // accepted, then closed without a word

  // Three of the four connections have to end: the bad, the broken and the silent one. The good
  // one is still open, so the count stops at 3.
  ASSERT_TRUE(eventually([&] { return logs_->with_message("客户端断开").size() == 3; }));
  const auto warnings = logs_->with_message("客户端会话读出错");
  ASSERT_EQ(warnings.size(), 2u);
  std::vector<std::string> errors{*warnings[0].field("error"), *warnings[1].field("error")};
  // The two connections end independently of each other, so the order of their warnings is not
  // fixed.
  EXPECT_THAT(errors, ::testing::UnorderedElementsAre(::testing::StartsWith("json: "),
                                                      "io: connection closed mid-frame"));

  // The old connection keeps its turn count, and the server still accepts new ones.
  EXPECT_EQ(ask(*good, 1), "1/2");
  auto later = SocketClient::connect();
  ASSERT_TRUE(later);
  EXPECT_EQ(ask(*later, 3), "3/1");
  good.reset();
  later.reset();
  EXPECT_TRUE(stop_and_wait_for_the_end());
}

TEST_F(PipeServerPosixTest, TheSocketIsPrivateToTheUser) {
  start();
  const auto folder = runtime_ / "kestrune";
  struct stat info {};
  // lstat does not follow links, so a link in place of the folder or the socket would show up as
  // itself.
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the rights alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::lstat((folder / "kestrune.sock").c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_TRUE(stop_and_wait_for_the_end());
}

TEST_F(PipeServerPosixTest, RefusesAFolderOthersCanEnterOrThatIsALink) {
  const auto folder = runtime_ / "kestrune";
  const auto elsewhere = runtime_ / "elsewhere";
  // The link's target is given the right mode, so that the second refusal can only come from the
  // link.
  std::filesystem::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);

  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  auto [tx, rx] = base::make_channel<MainMessage>();
  // Passes a copy of the sender, as tx is needed again for the second attempt.
  auto open = start_pipe_server(kPipeName, tx);
  ASSERT_FALSE(open);
  EXPECT_THAT(to_string(open.error()), ::testing::HasSubstr("0700"));
  EXPECT_FALSE(std::filesystem::exists(folder / "kestrune.sock"));

  std::filesystem::remove(folder);
  std::filesystem::create_directory_symlink(elsewhere, folder);
  EXPECT_FALSE(start_pipe_server(kPipeName, tx));
  // Looks in the target folder, where a server that followed the link would have put its socket.
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "kestrune.sock"));
}

TEST_F(PipeServerPosixTest, MakesTheFolderAndReplacesAStaleSocket) {
  // A server that ended without cleaning up leaves its socket file; the lock tells us it is
  // stale.
  const auto folder = runtime_ / "kestrune";
  // The folder needs mode 0700 here, or the server would refuse it as in the test above. The chmod
  // makes the mode independent of the umask.
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0700);
  // An empty regular file takes the place of the leftover socket. Binding a Unix socket to an
  // existing path fails, so the server can start only if it removes the file first.
  runtime_.write("kestrune/kestrune.sock", "");
  start();
  auto client = SocketClient::connect();
  ASSERT_TRUE(client);
  EXPECT_EQ(ask(*client, 5), "5/1");
  client.reset();
  EXPECT_TRUE(stop_and_wait_for_the_end());
}

TEST_F(PipeServerPosixTest, FallsBackToTmpWithoutARuntimeFolder) {
  base::unset_env("XDG_RUNTIME_DIR");
  // The user id in the name keeps users apart in the shared /tmp.
  EXPECT_EQ(internal::pipe_socket_path(kPipeName),
            std::filesystem::path("/tmp/kestrune-" + std::to_string(::geteuid())) /
                "kestrune.sock");
  // A relative folder is treated as if none were set; it would depend on the working directory,
  // and client and server could end up looking in different places.
  base::set_env("XDG_RUNTIME_DIR", "relative/folder");
  EXPECT_EQ(internal::pipe_socket_folder(),
            std::filesystem::path("/tmp/kestrune-" + std::to_string(::geteuid())));
}

} // namespace
} // namespace kestrune::server
