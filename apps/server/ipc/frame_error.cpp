/*
 * Builds a FrameError for each of its kinds, filling only the member that belongs to the kind and
 * leaving the others at their defaults, and renders a JsonError or a FrameError as text.
 */
#include "apps/server/ipc/frame_error.h"

#include <utility>

namespace kestrune::server {

std::string to_string(const JsonError& error) {
  return error.message + " at line " + std::to_string(error.line) + " column " +
         std::to_string(error.column);
}

FrameError FrameError::from_io(IoError error) {
  FrameError e;
  e.kind = Kind::Io;
  e.io = std::move(error);
  return e;
}

FrameError FrameError::from_json(JsonError error) {
  FrameError e;
  e.kind = Kind::Json;
  e.json = std::move(error);
  return e;
}

FrameError FrameError::too_large(std::uint64_t length) {
  FrameError e;
  e.kind = Kind::FrameTooLarge;
  e.length = length;
  return e;
}

std::string to_string(const FrameError& error) {
  switch (error.kind) {
  case FrameError::Kind::Io:
    return "io: " + to_string(error.io);
  case FrameError::Kind::Json:
    return "json: " + to_string(error.json);
  case FrameError::Kind::FrameTooLarge:
    return "frame too large: " + std::to_string(error.length) + " bytes";
  }
  // Reached only if kind holds a value outside the enumerators; it gives that path a return value.
  return "io: " + to_string(error.io);
}

} // namespace kestrune::server
