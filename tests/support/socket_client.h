// The client's end of the server's Unix-domain socket (the Linux stand-in of the pipe), shared
// by the end-to-end tests, the benchmarks of the real program and the terminal client.
//
//   auto stream = test_support::connect_to_socket(socket_path, std::chrono::seconds(10));
//   if (stream) write_client_message(*stream, message);
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "apps/server/ipc/byte_stream.h"

namespace kestrune::test_support {

// A connected stream, or none when nothing accepts at `socket` (or its path is too long for a
// socket address). With `receive_limit`, a read that waits longer fails instead of hanging.
std::unique_ptr<server::ByteStream>
connect_to_socket(const std::filesystem::path& socket,
                  std::optional<std::chrono::seconds> receive_limit = std::nullopt);

} // namespace kestrune::test_support
