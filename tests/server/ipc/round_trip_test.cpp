// The server's reader and writer against the test client's codec, which is written apart on a
// general JSON library: what one side writes, the other must read back unchanged.
#include <gtest/gtest.h>

#include "apps/server/ipc/frame_codec.h"
#include "tests/support/memory_stream.h"
#include "tests/support/pipe_test_codec.h"

namespace kestrune::server {
namespace {

using test_support::MemoryStream;
using test_support::RequestForm;
using M = ClientMessage;

// Requests with values at the edges of their types. The session is the largest 64-bit unsigned
// number, which a codec that passes numbers through a double would round to 18446744073709551616.
std::vector<ClientMessage> every_request() {
  const SessionId s{18446744073709551615u};
  // The first coordinate is the least 32-bit int, -2147483648. It is written as a subtraction
  // because 2147483648 by itself does not fit an int.
  const ScreenRect rect{-2147483647 - 1, -1, 0, 2147483647};
  // The character lies above U+FFFF, so a codec that cuts characters to 16 bits would fail. The
  // mixed modifier flags make most swapped fields visible.
  const KeyEvent event{65, U'\U0001F600', KeyModifiers{true, false, true, false, true, true}};
  return {
      {M::OpenSession{s, "C:\\Program Files\\编辑器.exe", kProtocolVersion}},
      {M::OpenSession{s, std::nullopt, 0}},
      {M::Key{s, event}},
      {M::Key{SessionId{1}, KeyEvent{8, std::nullopt, {}}}},
      {M::Commit{s}},
      {M::Poll{s}},
      {M::Surrounding{s, "前文 \"quoted\"\n\t\\ \x01 end"}},
      {M::Privacy{s, true}},
      {M::Selection{s, 18446744073709551615u, "selected 选中", rect}},
      {M::PositionCandidates{s, rect}},
      {M::HideCandidates{s}},
      {M::ModeChanged{s, true}},
      {M::SyncMode{s}},
      {M::ImeSwitched{s}},
      {M::CloseSession{s}},
  };
}

// Replies with optional fields both set and unset, so null and a value are each read back at least
// once.
std::vector<ServerMessage> every_reply() {
  Frame frame;
  frame.preedit = {core::PreeditSegment{"ni'hao", core::SegmentKind::Typed},
                   core::PreeditSegment{"'ma", core::SegmentKind::Rest}};
  // The length of "ni'hao", so the cursor stands at the end of the typed segment.
  frame.cursor = 6;
  core::CandidateItem item;
  // A quote, a backslash, a tab and a control byte next to Chinese text: the first four must be
  // escaped and the text must survive beside them.
  item.text = "你好 \"\\\t\x01";
  item.syllables = {"ni", "hao"};
  item.reading = "nǐ hǎo";
  item.translation = core::Translation{
      core::Language::Japanese,
      {core::Sense{core::PartOfSpeech::Phrase, "こんにちは", "こんにちは", true}}};
  frame.candidates.items = {item};
  frame.highlight = kNoHighlight;
  frame.page_count = 4;
  frame.layout = platform::LayoutMode::Horizontal;
  frame.theme = platform::ThemeMode::Light;
  frame.sentence = "你好吗";
  const SessionId s{42};
  return {
      {ServerMessage::KeyResult{s, KeyOutcome::Consumed, std::nullopt, frame}},
      {ServerMessage::KeyResult{s, KeyOutcome::Passthrough, "x", Frame{}}},
      {ServerMessage::Committed{s, "nihao"}},
      {ServerMessage::Committed{s, std::nullopt}},
      {ServerMessage::Update{s, frame}},
      {ServerMessage::ModeSync{s, false}},
      {ServerMessage::ModeSync{s, std::nullopt}},
      {ServerMessage::RequestSelection{s, 5}},
  };
}

TEST(PipeRoundTrip, EveryRequestInEitherFormDecodesToItself) {
  for (const ClientMessage& request : every_request()) {
    // The server has to accept both encodings of a request and arrive at the same value from each.
    for (const RequestForm form : {RequestForm::Object, RequestForm::Array}) {
      const std::string body = test_support::encode_client_message(request, form);
      const auto decoded = deserialize_client_message(body);
      ASSERT_TRUE(decoded.has_value()) << body << "\n" << to_string(decoded.error());
      EXPECT_EQ(*decoded, request) << body;
    }
  }
}

TEST(PipeRoundTrip, EveryReplyDecodesToItself) {
  for (const ServerMessage& reply : every_reply()) {
    // Declared inside the loop because the serializer appends; a shared string would still hold
    // the previous reply.
    std::string body;
    serialize_server_message(reply, body);
    const auto decoded = test_support::decode_server_message(body);
    ASSERT_TRUE(decoded.has_value()) << body << "\n" << decoded.error();
    EXPECT_EQ(*decoded, reply) << body;
  }
}

TEST(PipeRoundTrip, ARequestAndItsReplyCrossAStream) {
  MemoryStream to_server;
  to_server.read_chunk = 5;
  const ClientMessage request{M::Key{SessionId{9}, KeyEvent{78, U'n', {}}}};
  ASSERT_TRUE(test_support::send_request(to_server, request, RequestForm::Array).has_value());
  // What the client wrote becomes the input of a second stream, which stands for the server's end.
  MemoryStream server_side(to_server.written);
  // Small reads make the reader put a frame together from several pieces, as it may have to on a
  // real pipe.
  server_side.read_chunk = 5;
  auto received = read_client_frame(server_side);
  // There are two layers: the outer one can hold a read error, the inner one can be empty without
  // any error. Both must be passed before the double dereference below.
  ASSERT_TRUE(received.has_value() && received->has_value());
  EXPECT_EQ(**received, request);

  const ServerMessage reply = every_reply().front();
  MemoryStream from_server;
  ASSERT_TRUE(write_server_frame(from_server, reply).has_value());
  MemoryStream client_side(from_server.written);
  EXPECT_EQ(test_support::receive_reply(client_side), reply);
  // The second receive finds the stream used up, which shows that the first took the whole frame
  // and nothing was left behind it.
  EXPECT_EQ(test_support::receive_reply(client_side).error(), "the server closed the connection");
}

// The round trips above prove little if the test codec is lenient, since a reply with a missing or
// misplaced field would still pass. Each body here departs from a valid reply in one respect.
TEST(PipeTestCodec, RejectsRepliesThatAreNotExact) {
  const char* bad[] = {
      R"({"ModeSync":{"english":null,"session":7}})",       // order
      R"({"ModeSync":{"session":7}})",                      // missing
      R"({"ModeSync":{"session":7,"english":null,"x":1}})", // extra
      R"({"ModeSync":{"session":-7,"english":null}})",      // sign
      R"({"Nope":{"session":7}})",
  };
  for (const char* body : bad) {
    EXPECT_FALSE(test_support::decode_server_message(body).has_value()) << body;
  }
}

} // namespace
} // namespace kestrune::server
