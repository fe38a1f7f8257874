// The requests an end-to-end test sends as the text-service component would, and the replies
// it waits for. Helpers live in their own namespace, apart from each test file's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "apps/server/ipc/byte_stream.h"
#include "apps/server/ipc/client_message.h"
#include "apps/server/ipc/server_message.h"
#include "tests/support/pipe_test_codec.h"

namespace kestrune::e2e::client {

inline server::ClientMessage key_message(std::uint64_t session, char32_t character,
                                         std::uint32_t virtual_key) {
  return server::ClientMessage{server::ClientMessage::Key{
      server::SessionId{session},
      server::KeyEvent{.virtual_key = virtual_key, .character = character}}};
}

// A letter, a digit or the space, with the virtual key Windows gives it.
inline server::ClientMessage typed(std::uint64_t session, char c) {
  const auto upper = static_cast<std::uint32_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return key_message(session, static_cast<char32_t>(c), upper);
}

inline server::ClientMessage open_session(std::uint64_t session) {
  return server::ClientMessage{server::ClientMessage::OpenSession{
      server::SessionId{session}, "notepad.exe", server::kProtocolVersion}};
}

// Sends a request that gets a reply and returns the reply (an empty message on failure).
inline server::ServerMessage ask(server::ByteStream& stream, const server::ClientMessage& message) {
  auto sent = test_support::send_request(stream, message);
  EXPECT_TRUE(sent) << (sent ? "" : server::to_string(sent.error()));
  auto reply = test_support::receive_reply(stream);
  EXPECT_TRUE(reply) << (reply ? "" : reply.error());
  return reply ? *reply : server::ServerMessage{};
}

inline void tell(server::ByteStream& stream, const server::ClientMessage& message) {
  EXPECT_TRUE(test_support::send_request(stream, message));
}

inline const server::reply::KeyResult* key_result(const server::ServerMessage& message) {
  return std::get_if<server::reply::KeyResult>(&message.kind);
}

// Types `letters` in `session`, then commits the first candidate with the space; the text
// committed, or empty when there was none.
inline std::string type_and_commit(server::ByteStream& stream, std::uint64_t session,
                                   std::string_view letters) {
  for (const char letter : letters) {
    ask(stream, typed(session, letter));
  }
  const server::ServerMessage reply = ask(stream, typed(session, ' '));
  const auto* result = key_result(reply);
  return result && result->commit ? *result->commit : std::string();
}

} // namespace kestrune::e2e::client
