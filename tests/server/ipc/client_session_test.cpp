// The client thread's loop over an in-memory stream, with a fake main loop answering: strict
// turn-taking, the end of a connection on each kind of failure, and the fallback answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "apps/server/ipc/frame_codec.h"
#include "apps/server/ipc/main_message.h"
#include "apps/server/ipc/pipe_server.h"
#include "kestrune/base/log.h"
#include "tests/server/ipc/fake_main_loop.h"
#include "tests/support/memory_stream.h"
#include "tests/support/pipe_test_codec.h"

namespace kestrune::server {
namespace {

using test_support::FakeMainLoop;
using test_support::MemoryStream;

// Encodes a request with the test codec and returns the raw bytes, ready to be fed or joined to
// others. The check is an EXPECT because an ASSERT macro returns without a value, which a function
// returning a string cannot do.
std::string frame_of(const ClientMessage& message) {
  MemoryStream out;
  EXPECT_TRUE(test_support::send_request(out, message));
  return out.written;
}

ClientMessage poll(std::uint64_t session) {
  return ClientMessage{ClientMessage::Poll{SessionId{session}}};
}

ServerMessage update_with_notice(SessionId session, std::string notice) {
  Frame frame;
  frame.notice = std::move(notice);
  return ServerMessage{ServerMessage::Update{session, std::move(frame)}};
}

// The replies written to `stream`, decoded in order.
std::vector<ServerMessage> replies_in(const MemoryStream& stream) {
  // Decoding works on a copy of the written bytes, so the stream under test stays as the session
  // left it.
  MemoryStream in(stream.written);
  std::vector<ServerMessage> replies;
  while (in.unread() > 0) {
    auto reply = test_support::receive_reply(in);
    EXPECT_TRUE(reply) << reply.error();
    // EXPECT_TRUE only records the failure; without this break the missing reply would be
    // dereferenced.
    if (!reply) {
      break;
    }
    replies.push_back(std::move(*reply));
  }
  return replies;
}

// Sends three frames for one session, the middle one being a request that gets no reply. The
// handler notes how much input is unread at each request, which shows whether the session read
// ahead.
TEST(ClientSessionTest, ServesRequestsInTurnAndWritesOnlyTheRepliesThatExist) {
  MemoryStream stream;
  stream.read_chunk = 3; // frames arrive in pieces
  stream.feed(frame_of(poll(7)));
  stream.feed(
      frame_of(ClientMessage{ClientMessage::PositionCandidates{SessionId{7}, {1, 2, 3, 4}}}));
  stream.feed(frame_of(ClientMessage{ClientMessage::SyncMode{SessionId{7}}}));

  // The session is given the only sender, so wait_until_disconnected can succeed only after the
  // session has let go of it. That is how the end of the connection is seen here.
  auto [main_tx, main_rx] = base::make_channel<MainMessage>();
  // Declared outside the block because the loop's thread appends to it; the loop's destructor
  // joins that thread before the checks below read the vector.
  std::vector<std::size_t> unread_when_handled;
  {
    FakeMainLoop loop(std::move(main_rx), [&](const ClientMessage& request) {
      // The client thread waits for this answer, so the next frame is still unread.
      unread_when_handled.push_back(stream.unread());
      if (std::holds_alternative<ClientMessage::Poll>(request.kind)) {
        return std::optional(update_with_notice(request.session(), "first"));
      }
      if (std::holds_alternative<ClientMessage::SyncMode>(request.kind)) {
        return std::optional(ServerMessage{ServerMessage::ModeSync{request.session(), true}});
      }
      // The lambda's return type is deduced, so each return needs the same type. The empty case
      // therefore spells out std::optional<ServerMessage> instead of returning std::nullopt.
      return std::optional<ServerMessage>();
    });
    run_client_session(stream, std::move(main_tx));
    EXPECT_TRUE(loop.wait_until_disconnected());
    // An ASSERT, since the next check indexes [1] and must not run on a shorter list.
    ASSERT_EQ(loop.handled().size(), 3u);
    EXPECT_TRUE(std::holds_alternative<ClientMessage::PositionCandidates>(loop.handled()[1].kind));
  }

  ASSERT_EQ(unread_when_handled.size(), 3u);
  // Two frames are unread at the first request, one at the second and none at the third.
  EXPECT_GT(unread_when_handled[0], unread_when_handled[1]);
  EXPECT_GT(unread_when_handled[1], 0u); // the request without a reply held back the third
  EXPECT_EQ(unread_when_handled[2], 0u);
  const auto replies = replies_in(stream);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], update_with_notice(SessionId{7}, "first"));
  EXPECT_EQ(replies[1], (ServerMessage{ServerMessage::ModeSync{SessionId{7}, true}}));
}

// How a connection ends, and what it logs: only the debug line unless the frame was bad.
struct EndCase {
  const char* name;
  // The bytes placed between two valid Poll frames; the Poll before them has to be answered as
  // usual.
  std::string input;
  const char* warning; // the error text of "客户端会话读出错", or nullptr for none
};

class ClientSessionEndTest : public ::testing::TestWithParam<EndCase> {};

// The Poll for session 2 behind the bad bytes is the bait: a session that skipped the bad frame
// and carried on could hand over a second request, and handled() would no longer hold just one.
TEST_P(ClientSessionEndTest, EndsTheConnectionWithTheRightLog) {
  const EndCase& c = GetParam();
  base::ScopedLogCapture logs;
  MemoryStream stream(frame_of(poll(1)) + c.input + frame_of(poll(2)));
  auto [main_tx, main_rx] = base::make_channel<MainMessage>();
  FakeMainLoop loop(std::move(main_rx), [](const ClientMessage& request) {
    return std::optional(update_with_notice(request.session(), "ok"));
  });
  run_client_session(stream, std::move(main_tx));
  EXPECT_TRUE(loop.wait_until_disconnected());

  // The request before the bad input was answered; nothing after it was read as a request.
  EXPECT_EQ(loop.handled().size(), 1u);
  EXPECT_EQ(replies_in(stream).size(), 1u);
  EXPECT_EQ(logs->with_message("客户端断开").size(), 1u);
  const auto warnings = logs->with_message("客户端会话读出错");
  if (c.warning == nullptr) {
    EXPECT_TRUE(warnings.empty());
  } else {
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, base::LogLevel::Warn);
    EXPECT_EQ(warnings[0].target, "kestrune_windows_server::ipc::pipe");
    // The field is a pointer, so it is checked before it is dereferenced. Matching a substring
    // lets a case name only part of the error, such as "json: ", and leave the rest of the text
    // open.
    ASSERT_NE(warnings[0].field("error"), nullptr);
    EXPECT_THAT(*warnings[0].field("error"), ::testing::HasSubstr(c.warning));
  }
}

// Gives four bytes, lowest first: 6 becomes 06 00 00 00, and 16'777'217, which is 0x01000001,
// becomes 01 00 00 01. Being separate from the body, it can announce a length that no body
// follows.
std::string length_prefix(std::uint32_t length) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  }
  return bytes;
}

// The first two inputs fail in the JSON decoder, the third on its prefix alone, so it needs no
// body. The lambda makes each name part of a test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Ends, ClientSessionEndTest,
    ::testing::Values(
        EndCase{"MalformedJson", length_prefix(6) + "{\"Po\":", "json: "},
        EndCase{"UnknownKind", length_prefix(17) + "{\"poll\":{\"x\":1}}", "json: unknown variant"},
        EndCase{"TooLarge", length_prefix(16'777'217), "frame too large: 16777217 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClientSessionTest, PeerGoneMidFrameEndsTheConnection) {
  // The first input is two of the four prefix bytes; the second is a whole prefix that promises 10
  // bytes with only 4 behind it. Their error texts differ, which tells a cut prefix from a cut
  // body. The explicit length 2 keeps the zero byte, where a plain literal would stop.
  const struct {
    std::string input;
    const char* error;
  } cases[] = {
      {std::string("\x05\x00", 2), "io: connection closed mid-frame"},
      {length_prefix(10) + "{\"Po", "io: failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    // A new capture for each round, so that the counts of one below do not include the round
    // before.
    base::ScopedLogCapture logs;
    MemoryStream stream(frame_of(poll(1)) + c.input);
    auto [main_tx, main_rx] = base::make_channel<MainMessage>();
    FakeMainLoop loop(std::move(main_rx), [](const ClientMessage& request) {
      return std::optional(update_with_notice(request.session(), "ok"));
    });
    run_client_session(stream, std::move(main_tx));
    EXPECT_TRUE(loop.wait_until_disconnected());
    EXPECT_EQ(loop.handled().size(), 1u) << c.error;
    const auto warnings = logs->with_message("客户端会话读出错");
    ASSERT_EQ(warnings.size(), 1u) << c.error;
    EXPECT_EQ(*warnings[0].field("error"), c.error);
    EXPECT_EQ(logs->with_message("客户端断开").size(), 1u);
  }
}

TEST(ClientSessionTest, CleanEndAndFailedWriteLogOnlyTheDisconnect) {
  for (const bool fail_write : {false, true}) {
    base::ScopedLogCapture logs;
    MemoryStream stream(frame_of(poll(3)) + frame_of(poll(4)));
    if (fail_write) {
      // The write that fails is the reply to the first Poll, so that request still counts as
      // handled although its client gets nothing.
      stream.fail_next_write(IoError{IoErrorKind::BrokenPipe, "Broken pipe"});
    }
    auto [main_tx, main_rx] = base::make_channel<MainMessage>();
    FakeMainLoop loop(std::move(main_rx), [](const ClientMessage& request) {
      return std::optional(update_with_notice(request.session(), "ok"));
    });
    run_client_session(stream, std::move(main_tx));
    EXPECT_TRUE(loop.wait_until_disconnected());
    // A failed write ends the connection before the second request is read.
    EXPECT_EQ(loop.handled().size(), fail_write ? 1u : 2u) << fail_write;
    EXPECT_TRUE(logs->with_message("客户端会话读出错").empty()) << fail_write;
    EXPECT_EQ(logs->with_message("客户端断开").size(), 1u) << fail_write;
  }
}

// Moving the receiver into a local that dies at once leaves a sender with nobody listening. The
// first Poll is read but cannot be delivered, and the session ends without writing even the
// fallback that a Poll has.
TEST(ClientSessionTest, EndsWhenTheMainLoopIsGone) {
  MemoryStream stream(frame_of(poll(5)) + frame_of(poll(6)));
  auto [main_tx, main_rx] = base::make_channel<MainMessage>();
  { auto gone = std::move(main_rx); }
  run_client_session(stream, std::move(main_tx));
  EXPECT_TRUE(stream.written.empty());
  EXPECT_GT(stream.unread(), 0u); // the second request was never read
}

TEST(ClientSessionTest, AnUnansweredRequestGetsItsFallbackReply) {
  // The handler drops every request without answering (as a failing handler would): the client
  // still gets one reply per request that needs one, and the session goes on.
  MemoryStream stream;
  const KeyEvent key{.virtual_key = 65, .character = U'a'};
  stream.feed(frame_of(ClientMessage{ClientMessage::Key{SessionId{9}, key}}));
  stream.feed(frame_of(ClientMessage{ClientMessage::HideCandidates{SessionId{9}}}));
  stream.feed(frame_of(poll(9)));
  auto [main_tx, main_rx] = base::make_channel<MainMessage>();
  // A nullptr answer is an empty std::function, which FakeMainLoop tests before calling. The
  // request is then destroyed with its reply unsent, and that is what brings out the fallback.
  FakeMainLoop loop(std::move(main_rx), nullptr);
  run_client_session(stream, std::move(main_tx));
  EXPECT_TRUE(loop.wait_until_disconnected());
  EXPECT_EQ(loop.handled().size(), 3u);
  const auto replies = replies_in(stream);
  // Three requests but two replies, as HideCandidates has no fallback.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], (ServerMessage{ServerMessage::KeyResult{
                            .session = SessionId{9}, .outcome = KeyOutcome::Passthrough}}));
  EXPECT_EQ(replies[1], (ServerMessage{ServerMessage::Update{SessionId{9}, Frame{}}}));
}

TEST(FallbackReplyTest, AnswersEachKindAsItsClientExpects) {
  const SessionId s{4};
  // Key and Selection share the KeyResult type but not the outcome: Passthrough for an unanswered
  // Key, Consumed for an unanswered Selection. The kinds with std::nullopt must stay without a
  // reply, since a client that reads replies in order would take one for the answer to its next
  // request.
  const struct {
    ClientMessage request;
    std::optional<ServerMessage> reply;
  } cases[] = {
      {{ClientMessage::Key{s, {}}},
       ServerMessage{ServerMessage::KeyResult{.session = s, .outcome = KeyOutcome::Passthrough}}},
      {{ClientMessage::Selection{s, 3, "x", {}}},
       ServerMessage{ServerMessage::KeyResult{.session = s, .outcome = KeyOutcome::Consumed}}},
      {{ClientMessage::Commit{s}}, ServerMessage{ServerMessage::Committed{s, std::nullopt}}},
      {{ClientMessage::Poll{s}}, ServerMessage{ServerMessage::Update{s, Frame{}}}},
      {{ClientMessage::SyncMode{s}}, ServerMessage{ServerMessage::ModeSync{s, std::nullopt}}},
      {{ClientMessage::OpenSession{s, "a.exe", 4}}, std::nullopt},
      {{ClientMessage::Surrounding{s, "t"}}, std::nullopt},
      {{ClientMessage::Privacy{s, true}}, std::nullopt},
      {{ClientMessage::PositionCandidates{s, {}}}, std::nullopt},
      {{ClientMessage::HideCandidates{s}}, std::nullopt},
      {{ClientMessage::ModeChanged{s, true}}, std::nullopt},
      {{ClientMessage::ImeSwitched{s}}, std::nullopt},
      {{ClientMessage::CloseSession{s}}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fallback_reply(c.request), c.reply) << c.request.kind_name();
  }
}

TEST(ReplySenderTest, SendsOnceAndFallsBackOnlyWhenUnanswered) {
  auto [tx, rx] = base::make_channel<ReplyChannelValue>();
  const auto fallback = ServerMessage{ServerMessage::Committed{SessionId{1}, std::nullopt}};
  {
    ReplySender reply(tx, fallback);
    // An empty optional is an answer too, and it uses up the sender: the next send returns false
    // and puts nothing in the channel.
    EXPECT_TRUE(reply.send(std::nullopt));
    EXPECT_FALSE(reply.send(fallback)); // already answered
    // The move carries the answered state along, so neither destructor adds the fallback.
    ReplySender moved = std::move(reply);
  }
  { ReplySender unanswered(tx, fallback); }
  auto first = rx.try_recv();
  // There are two levels here: this checks that a value arrived, the next line that the value is
  // an empty optional.
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, std::nullopt);
  auto second = rx.try_recv();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, fallback);
  EXPECT_FALSE(rx.try_recv()); // nothing else: the moved-from sender sent nothing
}

} // namespace
} // namespace kestrune::server
