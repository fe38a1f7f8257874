// FrameError: the error of the pipe's frame codec, and JsonError, the error of decoding one
// request body. Their display texts go into the server's log when a connection ends on a bad
// frame.
#pragma once

#include <cstdint>
#include <string>

#include "apps/server/ipc/byte_stream.h"

namespace kestrune::server {

// A request body that could not be decoded. `line` and `column` count from 1; the column
// counts bytes.
struct JsonError {
  std::string message;
  std::uint64_t line = 1;
  std::uint64_t column = 0;

  friend bool operator==(const JsonError&, const JsonError&) = default;
};

// "<message> at line <line> column <column>".
std::string to_string(const JsonError& error);

struct FrameError {
  enum class Kind : std::uint8_t { Io, Json, FrameTooLarge };

  Kind kind = Kind::Io;
  IoError io;               // Io
  JsonError json;           // Json
  std::uint64_t length = 0; // FrameTooLarge: the offending body length

  static FrameError from_io(IoError error);
  static FrameError from_json(JsonError error);
  static FrameError too_large(std::uint64_t length);

  friend bool operator==(const FrameError&, const FrameError&) = default;
};

// "io: ...", "json: ...", "frame too large: <length> bytes".
std::string to_string(const FrameError& error);

} // namespace kestrune::server
