// Where the Linux stand-in of the named pipe lives: the socket and its lock file in a private
// folder, $XDG_RUNTIME_DIR/kestrune, else /tmp/kestrune-<uid>. The socket is named after the
// pipe's last component ("\\.\pipe\kestrune" gives kestrune.sock). Clients (tests, the
// end-to-end client) find the socket here too.
#pragma once

#include <filesystem>
#include <string_view>

namespace kestrune::server::internal {

std::filesystem::path pipe_socket_folder();
std::filesystem::path pipe_socket_path(std::string_view pipe_name);

} // namespace kestrune::server::internal
