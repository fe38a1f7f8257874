// The pipe's frame codec: each frame is a 4-byte little-endian body length, then the body,
// one UTF-8 JSON document of at most kMaxFrameBody bytes. Requests are ClientMessages,
// replies ServerMessages. The codec keeps no state between frames; one client thread runs it
// per connection.
//
//   while (auto request = read_client_frame(stream)) {
//     if (!*request) break;             // the client closed the connection between frames
//     ...
//     if (!write_server_frame(stream, reply)) break;
//   }
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "apps/server/ipc/byte_stream.h"
#include "apps/server/ipc/client_message.h"
#include "apps/server/ipc/frame_error.h"
#include "apps/server/ipc/server_message.h"

namespace kestrune::server {

// The largest body either side may send.
inline constexpr std::uint32_t kMaxFrameBody = 16'777'216;

// Reads one frame's body. None when the stream ends cleanly before the frame's first byte; an
// oversized length is refused before anything is allocated for it.
std::expected<std::optional<std::string>, FrameError> read_frame(ByteStream& stream);

// Writes one frame around `body`.
std::expected<void, FrameError> write_frame(ByteStream& stream, std::string_view body);

// Reads and decodes one request. None at a clean end of the stream.
std::expected<std::optional<ClientMessage>, FrameError> read_client_frame(ByteStream& stream);

// Encodes and writes one reply; a reply above the size limit is not written at all.
std::expected<void, FrameError> write_server_frame(ByteStream& stream,
                                                   const ServerMessage& message);

} // namespace kestrune::server
