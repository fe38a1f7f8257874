// The pipe's transport: the one OS seam of the pipe server. On Windows it is the named pipe
// (pipe_transport_win32.cpp); on Linux a Unix-domain stream socket stands in for it
// (pipe_transport_posix.cpp). The server above it only accepts connections and moves bytes.
//
//   auto listener = open_pipe_listener("\\\\.\\pipe\\kestrune");   // fails while a server runs
//   while (auto connection = (*listener)->accept()) { ...serve **connection... }
//
// A connection is a ByteStream; destroying it disconnects the client and closes it.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "apps/server/ipc/byte_stream.h"

namespace kestrune::server {

// The text of the error that keeps a second server from starting.
inline constexpr std::string_view kPipeTakenMessage =
    "已有一个 kestrune-server 在运行（命名管道被占），本进程退出";

class PipeListener {
public:
  virtual ~PipeListener() = default;

  // Waits for the next client and returns its connection. A client that leaves before the
  // connection completes, and (on Linux) a peer of another user, are dealt with inside and
  // waited past. An error means no more clients can be accepted.
  virtual std::expected<std::unique_ptr<ByteStream>, IoError> accept() = 0;

  // Makes a waiting accept, and every later one, fail. Safe from any thread; the running
  // server never calls it (accepting ends only by failure), tests do.
  virtual void shut_down() = 0;

  // Where a client connects when that is not the pipe's name: on Linux the stand-in's socket
  // file. Empty for the named pipe itself.
  virtual std::string stand_in_address() const { return {}; }
};

// Creates the first pipe instance (on Linux: takes the lock and binds the socket). A pipe that
// another server holds gives the error kPipeTakenMessage.
std::expected<std::unique_ptr<PipeListener>, IoError> open_pipe_listener(std::string_view name);

} // namespace kestrune::server
