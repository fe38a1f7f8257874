// The client's side of the pipe protocol, for tests: encodes requests the way the text-service
// component sends them (in the object or the array form) and decodes the server's replies
// strictly (every field present, in order, nothing else). It is written apart from the
// server's own reader and writer, on a general JSON library, so that each checks the other.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "apps/server/ipc/byte_stream.h"
#include "apps/server/ipc/client_message.h"
#include "apps/server/ipc/frame_error.h"
#include "apps/server/ipc/server_message.h"

namespace kestrune::test_support {

enum class RequestForm : std::uint8_t {
  Object, // fields by name
  Array,  // field values in declaration order, every field given
};

std::string encode_client_message(const server::ClientMessage& message,
                                  RequestForm form = RequestForm::Object);

// The reply in `body`, or a text saying what is wrong with it.
std::expected<server::ServerMessage, std::string> decode_server_message(std::string_view body);

// Writes one request frame.
std::expected<void, server::FrameError> send_request(server::ByteStream& stream,
                                                     const server::ClientMessage& message,
                                                     RequestForm form = RequestForm::Object);

// Reads one reply frame; the end of the stream is an error here too.
std::expected<server::ServerMessage, std::string> receive_reply(server::ByteStream& stream);

} // namespace kestrune::test_support
