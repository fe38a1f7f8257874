// The log target of the pipe server's events, shared by the server and its transports.
#pragma once

#include <string_view>

namespace kestrune::server::internal {

inline constexpr std::string_view kPipeLogTarget = "kestrune_windows_server::ipc::pipe";

} // namespace kestrune::server::internal
