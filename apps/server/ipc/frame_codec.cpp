/*
 * Moves frames between a byte stream and memory. A read collects the prefix and then the body
 * through read_some, in as many reads as the stream takes, and read_client_frame passes the body
 * on to the request decoder. A write goes through write_all, which repeats until the whole buffer
 * is out. Failures leave as a FrameError, while an end of stream before a frame's first byte is an
 * empty optional. After an I/O or size error the stream may stand in the middle of a frame, so the
 * next read would not start at a prefix.
 */
#include "apps/server/ipc/frame_codec.h"

#include <array>
#include <cstddef>
#include <span>

namespace kestrune::server {
namespace {

constexpr std::size_t kPrefixSize = 4;

IoError codec_error(IoErrorKind kind, std::string_view message) {
  return IoError{kind, std::string(message)};
}

// One read, with interruptions retried and a broken pipe (the peer closed its end) read as
// the end of the stream.
std::expected<std::size_t, IoError> read_some(ByteStream& stream, std::span<std::byte> buffer) {
  while (true) {
    auto result = stream.read(buffer);
    if (result) {
      return result;
    }
    // Read as 0 bytes, so that read_frame can judge it by position: a clean end before the first
    // prefix byte, UnexpectedEof after it.
    if (result.error().kind == IoErrorKind::BrokenPipe) {
      return 0;
    }
    if (result.error().kind != IoErrorKind::Interrupted) {
      return result;
    }
  }
}

// A broken pipe is an error here, unlike in read_some.
std::expected<void, FrameError> write_all(ByteStream& stream, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    auto written = stream.write(bytes);
    if (!written) {
      if (written.error().kind == IoErrorKind::Interrupted) {
        continue;
      }
      return std::unexpected(FrameError::from_io(std::move(written.error())));
    }
    // Without this check a stream that accepts nothing would keep the loop running forever.
    if (*written == 0) {
      return std::unexpected(
          FrameError::from_io(codec_error(IoErrorKind::WriteZero, "failed to write whole buffer")));
    }
    bytes = bytes.subspan(std::min(*written, bytes.size()));
  }
  return {};
}

// Lowest byte first: a length of 300 (0x012C) becomes 2C 01 00 00.
void put_length(std::span<std::byte, kPrefixSize> prefix, std::uint32_t length) {
  for (std::size_t i = 0; i < kPrefixSize; ++i) {
    prefix[i] = static_cast<std::byte>((length >> (8 * i)) & 0xFF);
  }
}

} // namespace

std::expected<std::optional<std::string>, FrameError> read_frame(ByteStream& stream) {
  std::array<std::byte, kPrefixSize> prefix{};
  std::size_t filled = 0;
  while (filled < prefix.size()) {
    auto got = read_some(stream, std::span(prefix).subspan(filled));
    if (!got) {
      return std::unexpected(FrameError::from_io(std::move(got.error())));
    }
    if (*got == 0) {
      if (filled == 0) {
        return std::nullopt;
      }
      return std::unexpected(FrameError::from_io(
          codec_error(IoErrorKind::UnexpectedEof, "connection closed mid-frame")));
    }
    filled += *got;
  }
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Widened to 32 unsigned bits before the shift, so that a top byte of 0x80 or more doesn't
    // overflow a signed int.
    length |= std::to_integer<std::uint32_t>(prefix[i]) << (8 * i);
  }
  if (length > kMaxFrameBody) {
    return std::unexpected(FrameError::too_large(length));
  }

  std::string body(length, '\0');
  const std::span<std::byte> buffer = std::as_writable_bytes(std::span(body));
  filled = 0;
  // A length of 0 skips the loop and returns an empty string, which is not the nullopt of a closed
  // stream.
  while (filled < buffer.size()) {
    auto got = read_some(stream, buffer.subspan(filled));
    if (!got) {
      return std::unexpected(FrameError::from_io(std::move(got.error())));
    }
    if (*got == 0) {
      return std::unexpected(FrameError::from_io(
          codec_error(IoErrorKind::UnexpectedEof, "failed to fill whole buffer")));
    }
    filled += *got;
  }
  return body;
}

std::expected<void, FrameError> write_frame(ByteStream& stream, std::string_view body) {
  // Checked before anything is written, and before the cast below, which therefore can't cut the
  // size short.
  if (body.size() > kMaxFrameBody) {
    return std::unexpected(FrameError::too_large(body.size()));
  }
  std::array<std::byte, kPrefixSize> prefix{};
  put_length(prefix, static_cast<std::uint32_t>(body.size()));
  if (auto written = write_all(stream, prefix); !written) {
    return written;
  }
  return write_all(stream, std::as_bytes(std::span(body)));
}

std::expected<std::optional<ClientMessage>, FrameError> read_client_frame(ByteStream& stream) {
  auto body = read_frame(stream);
  if (!body) {
    return std::unexpected(std::move(body.error()));
  }
  if (!*body) {
    return std::nullopt;
  }
  auto message = deserialize_client_message(**body);
  if (!message) {
    return std::unexpected(FrameError::from_json(std::move(message.error())));
  }
  return std::move(*message);
}

std::expected<void, FrameError> write_server_frame(ByteStream& stream,
                                                   const ServerMessage& message) {
  // The prefix and the body go out in one buffer, so a reply costs one write.
  std::string frame;
  frame.reserve(kPrefixSize + 128);
  // Placeholder bytes for the prefix, filled in once the body's length is known. The size computed
  // below counts on the serializer appending after them.
  frame.resize(kPrefixSize);
  serialize_server_message(message, frame);
  const std::size_t body_size = frame.size() - kPrefixSize;
  if (body_size > kMaxFrameBody) {
    return std::unexpected(FrameError::too_large(body_size));
  }
  const std::span<std::byte> bytes = std::as_writable_bytes(std::span(frame));
  put_length(bytes.first<kPrefixSize>(), static_cast<std::uint32_t>(body_size));
  return write_all(stream, bytes);
}

} // namespace kestrune::server
