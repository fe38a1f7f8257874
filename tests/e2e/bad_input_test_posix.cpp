// Hostile and broken clients on the socket, many at once for a bounded time: random bytes,
// mutated requests, lengths past the limit, frames cut short. Each of them costs only its own
// connection; the server answers every good request of the well-behaved clients beside them
// throughout, and serves on afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_client.h"
#include "tests/e2e/server_process.h"
#include "tests/support/pipe_test_codec.h"

namespace kestrune::e2e {
namespace bad_input_test {

using server::ClientMessage;
using Clock = std::chrono::steady_clock;

std::string frame_of(std::string_view body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  std::string bytes{static_cast<char>(n & 0xff), static_cast<char>(n >> 8 & 0xff),
                    static_cast<char>(n >> 16 & 0xff), static_cast<char>(n >> 24 & 0xff)};
  return bytes.append(body);
}

const std::vector<std::string>& good_bodies() {
  static const std::vector<std::string> bodies = [] {
    std::vector<std::string> list;
    const server::SessionId session{9};
    for (const auto& message : std::vector<ClientMessage>{
             client::open_session(9),
             client::typed(9, 'n'),
             ClientMessage{ClientMessage::Poll{session}},
             ClientMessage{ClientMessage::Surrounding{session, "你好"}},
             ClientMessage{ClientMessage::Selection{session, 1, "cat", {0, 0, 10, 10}}},
             ClientMessage{ClientMessage::PositionCandidates{session, {1, 2, 3, 4}}},
             ClientMessage{ClientMessage::CloseSession{session}},
         }) {
      list.push_back(test_support::encode_client_message(message));
      list.push_back(
          test_support::encode_client_message(message, test_support::RequestForm::Array));
    }
    return list;
  }();
  return bodies;
}

// The bytes one hostile connection sends.
std::string hostile_bytes(std::mt19937& random) {
  const std::string& good = good_bodies()[random() % good_bodies().size()];
  switch (random() % 6) {
  case 0: { // random bytes
    std::string bytes(random() % 64, '\0');
    for (char& c : bytes) {
      c = static_cast<char>(random());
    }
    return bytes;
  }
  case 1: { // a request with bytes flipped, dropped or repeated
    std::string body = good;
    for (int edits = 1 + random() % 4; edits > 0 && !body.empty(); --edits) {
      const std::size_t at = random() % body.size();
      switch (random() % 3) {
      case 0:
        body[at] = static_cast<char>(random());
        break;
      case 1:
        body.erase(at, 1 + random() % 3);
        break;
      default:
        body.insert(at, body.substr(at, 1 + random() % 8));
        break;
      }
    }
    return frame_of(body);
  }
  case 2: { // a length past the limit, or just below it with no body behind it
    const std::uint32_t n = random() % 2 ? 0x1000001u + random() % 1000 : 0x1000000u;
    return std::string{static_cast<char>(n & 0xff), static_cast<char>(n >> 8 & 0xff),
                       static_cast<char>(n >> 16 & 0xff), static_cast<char>(n >> 24 & 0xff)};
  }
  case 3: // a frame cut short
    return frame_of(good).substr(0, random() % (good.size() + 4));
  case 4: // nesting far deeper than any request
    return frame_of("{\"Poll\":" + std::string(10000, '[') + "7" + std::string(10000, ']') + "}");
  default: // a good request, then garbage
    return frame_of(good) + frame_of("{\"Poll\":{\"session\":\"x\"}}");
  }
}

// Connects, sends, closes its sending side and reads whatever comes until the server closes.
void hostile_connection(const std::filesystem::path& socket, const std::string& bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  timeval limit{.tv_sec = 10, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char buffer[4096];
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
  }
  ::close(fd);
}

TEST(ServerBadInput, HostileClientsCostOnlyTheirOwnConnections) {
  ServerFixture fixture;
  auto process = ServerProcess::start(fixture);
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();

  constexpr int kHostile = 12;
  constexpr int kWellBehaved = 4;
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  std::atomic<int> hostile_sent{0};
  std::atomic<int> good_answered{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kHostile; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(100 + t);
      for (int n = 0; n < 2000 && Clock::now() < deadline; ++n) {
        hostile_connection(fixture.socket_path(), hostile_bytes(random));
        ++hostile_sent;
      }
    });
  }
  std::vector<std::string> failures(kWellBehaved);
  for (int t = 0; t < kWellBehaved; ++t) {
    threads.emplace_back([&, t] {
      auto stream = connect_to(fixture.socket_path());
      if (!stream) {
        failures[t] = "cannot connect";
        return;
      }
      const auto session = static_cast<std::uint64_t>(50 + t);
      client::tell(*stream, client::open_session(session));
      while (!stop && failures[t].empty()) {
        auto sent = test_support::send_request(*stream, client::typed(session, 'a'));
        auto reply = test_support::receive_reply(*stream);
        if (!sent || !reply || !client::key_result(*reply) ||
            reply->session() != server::SessionId{session}) {
          failures[t] = "a good request went unanswered";
          break;
        }
        // Escape keeps the composition short.
        test_support::send_request(*stream, client::key_message(session, U'\x1b', 27));
        if (!test_support::receive_reply(*stream)) {
          failures[t] = "Escape went unanswered";
        }
        good_answered += 2;
      }
    });
  }
  for (int t = 0; t < kHostile; ++t) {
    threads[t].join();
  }
  stop = true;
  for (std::size_t t = kHostile; t < threads.size(); ++t) {
    threads[t].join();
  }
  for (const std::string& failure : failures) {
    EXPECT_EQ(failure, "");
  }
  std::cout << "[ figures  ] " << hostile_sent << " hostile connections, " << good_answered
            << " good requests answered beside them\n";
  EXPECT_GT(good_answered, 0);

  // Still serving, and still converting.
  ASSERT_TRUE(process->running());
  auto stream = connect_to(fixture.socket_path());
  ASSERT_TRUE(stream);
  client::tell(*stream, client::open_session(1));
  EXPECT_EQ(client::type_and_commit(*stream, 1, "nihao"), "你好");
  // Logged by the client threads as their connections end.
  EXPECT_TRUE(log_shows(fixture, "客户端会话读出错")) << fixture.log_text();
  process->kill();
}

} // namespace bad_input_test
} // namespace kestrune::e2e
