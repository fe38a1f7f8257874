/*
 * Checks the framing of pipe messages in both directions over an in-memory stream: a four-byte
 * little-endian length, then a JSON body. Reading has three outcomes that the tests keep apart: a
 * message, an empty optional when the stream ends between frames, and a FrameError for failed I/O,
 * bad JSON or an oversized length. The expected bytes come from small helpers written out by hand,
 * so the codec is not checked against itself. Streams are scripted with short reads, short writes
 * and errors at chosen points, and both directions are tried at the size limit and one byte beyond
 * it.
 */
#include "apps/server/ipc/frame_codec.h"

#include <gtest/gtest.h>

#include "tests/support/memory_stream.h"

namespace kestrune::server {
namespace {

using test_support::MemoryStream;

std::string prefix(std::uint32_t n) {
  std::string p(4, '\0');
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  }
  return p;
}

std::string frame(std::string_view body) {
  return prefix(static_cast<std::uint32_t>(body.size())) + std::string(body);
}

IoError os_error(std::string message) {
  return IoError{IoErrorKind::Other, std::move(message)};
}
IoError interrupted() {
  return IoError{IoErrorKind::Interrupted, "interrupted"};
}
IoError broken_pipe() {
  return IoError{IoErrorKind::BrokenPipe, "broken pipe"};
}

// A Poll request padded with trailing white space to exactly `size` bytes.
std::string poll_body_of_size(std::size_t size) {
  std::string body = R"({"Poll":{"session":7}})";
  // JSON allows white space after the value, so the padded body still decodes. The size must be at
  // least the 22 bytes of the request, because resize would cut a longer text.
  body.resize(size, ' ');
  return body;
}

TEST(ReadClientFrame, ReadsFramesBackToBackThenEndsCleanly) {
  MemoryStream stream(frame(R"({"Poll":[7]})") + frame(R"({"CloseSession":{"session":7}})"));
  stream.read_chunk = 3; // reads come in pieces, across the prefix and the body
  auto first = read_client_frame(stream);
  // The outer has_value rules out an error, the inner one the end of the stream; both are needed
  // before the double dereference.
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_EQ(**first, (ClientMessage{ClientMessage::Poll{SessionId{7}}}));
  auto second = read_client_frame(stream);
  ASSERT_TRUE(second.has_value() && second->has_value());
  EXPECT_EQ(**second, (ClientMessage{ClientMessage::CloseSession{SessionId{7}}}));
  auto end = read_client_frame(stream);
  ASSERT_TRUE(end.has_value());
  EXPECT_FALSE(end->has_value());
}

// The same error means two things by position: before a frame it is a normal end, within a body it
// is reported like a stream that ran out, and the broken pipe itself does not show.
TEST(ReadClientFrame, TreatsABrokenPipeAsTheEndOfTheStream) {
  MemoryStream between_frames;
  between_frames.feed_error(broken_pipe());
  auto end = read_client_frame(between_frames);
  ASSERT_TRUE(end.has_value());
  EXPECT_FALSE(end->has_value());

  MemoryStream inside_body(prefix(10) + "{\"Po");
  inside_body.feed_error(broken_pipe());
  auto cut = read_client_frame(inside_body);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(to_string(cut.error()), "io: failed to fill whole buffer");
}

TEST(ReadClientFrame, ReportsAStreamThatEndsInsideAFrame) {
  // Starts at 1 because zero bytes would be a clean end. One to three bytes leave the length
  // incomplete.
  for (std::size_t bytes = 1; bytes <= 3; ++bytes) {
    MemoryStream stream(prefix(12).substr(0, bytes));
    auto result = read_client_frame(stream);
    ASSERT_FALSE(result.has_value()) << bytes;
    EXPECT_EQ(result.error().kind, FrameError::Kind::Io);
    EXPECT_EQ(result.error().io.kind, IoErrorKind::UnexpectedEof);
    EXPECT_EQ(to_string(result.error()), "io: connection closed mid-frame");
  }
  // The prefix promises 12 bytes and 8 follow. The error kind is the same as above, and only the
  // text tells body from prefix.
  MemoryStream short_body(prefix(12) + R"({"Poll":)");
  auto result = read_client_frame(short_body);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().io.kind, IoErrorKind::UnexpectedEof);
  EXPECT_EQ(to_string(result.error()), "io: failed to fill whole buffer");
}

TEST(ReadClientFrame, RetriesInterruptedReadsAndReportsOtherFailures) {
  MemoryStream stream;
  // Interruptions come before the first byte, after two prefix bytes and after seven of the twelve
  // body bytes. Each retry has to keep what was already read, or the length or the JSON would come
  // out wrong.
  stream.feed_error(interrupted());
  stream.feed(prefix(12).substr(0, 2));
  stream.feed_error(interrupted());
  stream.feed(prefix(12).substr(2) + R"({"Poll")");
  stream.feed_error(interrupted());
  stream.feed(":[7]}");
  auto result = read_client_frame(stream);
  ASSERT_TRUE(result.has_value() && result->has_value()) << to_string(result.error());
  EXPECT_EQ(**result, (ClientMessage{ClientMessage::Poll{SessionId{7}}}));

  // The failure strikes before the frame, in the middle of the prefix and two bytes into the body.
  // At 0 it shows that an error other than a broken pipe is not taken for the end of the stream.
  for (const std::size_t at : {0, 2, 6}) {
    MemoryStream failing;
    failing.feed(frame(R"({"Poll":[7]})").substr(0, at));
    failing.feed_error(os_error("the network name is no longer available"));
    auto failed = read_client_frame(failing);
    ASSERT_FALSE(failed.has_value()) << at;
    EXPECT_EQ(failed.error(),
              FrameError::from_io(os_error("the network name is no longer available")));
    EXPECT_EQ(to_string(failed.error()), "io: the network name is no longer available");
  }
}

TEST(ReadClientFrame, AcceptsTheLargestBodyAndRefusesOneByteMoreUnread) {
  const std::string largest = poll_body_of_size(kMaxFrameBody);
  MemoryStream ok(frame(largest));
  auto result = read_client_frame(ok);
  ASSERT_TRUE(result.has_value() && result->has_value());
  EXPECT_EQ(**result, (ClientMessage{ClientMessage::Poll{SessionId{7}}}));

  const std::string body = R"({"Poll":[7]})";
  // The second length is the largest the prefix can hold.
  for (const std::uint32_t length : {kMaxFrameBody + 1, 0xFFFFFFFFu}) {
    MemoryStream stream(prefix(length) + body);
    auto refused = read_client_frame(stream);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), FrameError::too_large(length));
    EXPECT_EQ(stream.unread(), body.size()); // nothing past the prefix was read
  }
  MemoryStream stream(prefix(kMaxFrameBody + 1));
  // The text fixes the limit as well: 16777217 is 16 * 1024 * 1024 + 1.
  EXPECT_EQ(to_string(read_client_frame(stream).error()), "frame too large: 16777217 bytes");
}

TEST(ReadClientFrame, ReportsUndecodableBodiesAsJsonErrors) {
  // A length of zero is a valid frame, not the end of the stream; it fails only when the empty
  // body is decoded.
  MemoryStream empty(prefix(0));
  auto result = read_client_frame(empty);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, FrameError::Kind::Json);
  EXPECT_EQ(to_string(result.error()), "json: EOF while parsing a value at line 1 column 0");

  // Column 10 is the inner closing brace, where the object ends without its field.
  MemoryStream unknown(frame(R"({"Poll":{}})"));
  EXPECT_EQ(to_string(read_client_frame(unknown).error()),
            "json: missing field `session` at line 1 column 10");
}

ServerMessage committed(std::string text) {
  return ServerMessage{ServerMessage::Committed{SessionId{1}, std::move(text)}};
}

TEST(WriteServerFrame, WritesTheLittleEndianLengthThenTheBody) {
  // The missing mode must appear as an explicit null in the body, not be left out.
  const ServerMessage reply{ServerMessage::ModeSync{SessionId{7}, std::nullopt}};
  const std::string body = R"({"ModeSync":{"session":7,"english":null}})";
  MemoryStream whole;
  ASSERT_TRUE(write_server_frame(whole, reply).has_value());
  EXPECT_EQ(whole.written, frame(body));
  // Prefix and body go out in a single write when the stream takes them whole.
  EXPECT_EQ(whole.write_calls, 1u);

  MemoryStream pieces; // partial writes and interruptions are carried on
  pieces.write_chunk = 3;
  pieces.fail_next_write(interrupted());
  ASSERT_TRUE(write_server_frame(pieces, reply).has_value());
  EXPECT_EQ(pieces.written, frame(body));
}

TEST(WriteServerFrame, ReportsWritesThatFailOrTakeNothing) {
  const ServerMessage reply = committed("x");
  MemoryStream stalls;
  // Room for the prefix and two body bytes, after which a write takes nothing. That has to be an
  // error, since retrying it would never end.
  stalls.write_capacity = 6;
  auto zero = write_server_frame(stalls, reply);
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().io.kind, IoErrorKind::WriteZero);
  EXPECT_EQ(to_string(zero.error()), "io: failed to write whole buffer");

  MemoryStream fails;
  fails.fail_next_write(broken_pipe());
  auto failed = write_server_frame(fails, reply);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), FrameError::from_io(broken_pipe()));
}

TEST(WriteServerFrame, WritesTheLargestBodyAndNothingOfOneByteMore) {
  const std::string shell = R"({"Committed":{"session":1,"text":""}})";
  // The text fills what the 37 bytes of JSON around it leave free, so the body is exactly
  // kMaxFrameBody; an 'a' takes one byte once encoded.
  const std::string text(kMaxFrameBody - shell.size(), 'a');
  MemoryStream ok;
  ASSERT_TRUE(write_server_frame(ok, committed(text)).has_value());
  ASSERT_EQ(ok.written.size(), 4 + std::size_t{kMaxFrameBody});
  EXPECT_EQ(ok.written.substr(0, 4), prefix(kMaxFrameBody));

  MemoryStream refused;
  auto result = write_server_frame(refused, committed(text + "a"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), FrameError::too_large(kMaxFrameBody + 1));
  EXPECT_TRUE(refused.written.empty());
  // The size is checked before the first write, so a refused reply leaves no half frame on the
  // stream.
  EXPECT_EQ(refused.write_calls, 0u);

  // An escape can push a text of fewer bytes over the limit.
  MemoryStream escaped;
  // Swapping one 'a' for a quote keeps the length of the accepted text, but the quote is encoded
  // as two bytes, which makes the body one byte too long. The limit thus applies to the encoded
  // body.
  EXPECT_FALSE(write_server_frame(escaped, committed(text.substr(1) + "\"")).has_value());
}

TEST(WriteFrame, RefusesAnOversizedBodyAndFramesTheRest) {
  MemoryStream stream;
  // The body is framed as it stands, without a JSON check, so an empty one gives just four zero
  // bytes.
  ASSERT_TRUE(write_frame(stream, "").has_value());
  ASSERT_TRUE(write_frame(stream, "{}").has_value());
  EXPECT_EQ(stream.written, prefix(0) + frame("{}"));
  const std::string big(kMaxFrameBody + 1, ' ');
  EXPECT_EQ(write_frame(stream, big).error(), FrameError::too_large(kMaxFrameBody + 1));
}

TEST(FrameError, DisplaysEachKind) {
  EXPECT_EQ(to_string(FrameError::from_io(IoError{IoErrorKind::Other, "access denied"})),
            "io: access denied");
  EXPECT_EQ(to_string(FrameError::from_json(JsonError{"expected value", 2, 5})),
            "json: expected value at line 2 column 5");
  // The size is kept in 64 bits, as a body to be written can be longer than a 32-bit prefix could
  // say.
  EXPECT_EQ(to_string(FrameError::too_large(18446744073709551615u)),
            "frame too large: 18446744073709551615 bytes");
}

} // namespace
} // namespace kestrune::server
