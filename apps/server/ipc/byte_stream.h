// ByteStream: the blocking byte stream that the frame codec reads and writes, one per client
// connection. The named pipe (a Unix-domain socket on Linux) implements it; tests use streams
// in memory. Reads and writes may transfer fewer bytes than asked for; the codec loops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace kestrune::server {

enum class IoErrorKind : std::uint8_t {
  UnexpectedEof, // the stream ended inside a frame
  WriteZero,     // a write accepted no bytes
  Interrupted,   // the call was interrupted before it moved a byte; try again
  BrokenPipe,    // the peer closed its end
  Other,
};

struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  std::string message; // the system's text, or the codec's own

  friend bool operator==(const IoError&, const IoError&) = default;
};

std::string to_string(const IoError& error);

class ByteStream {
public:
  virtual ~ByteStream() = default;

  // Reads up to buffer.size() bytes; 0 means the end of the stream.
  virtual std::expected<std::size_t, IoError> read(std::span<std::byte> buffer) = 0;

  // Writes up to bytes.size() bytes and returns how many were taken.
  virtual std::expected<std::size_t, IoError> write(std::span<const std::byte> bytes) = 0;
};

} // namespace kestrune::server
