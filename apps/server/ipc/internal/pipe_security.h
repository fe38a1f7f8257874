// The security of the pipe's instances on Windows (defined in pipe_transport_win32.cpp). The
// pipe carries everything the user types, so only the user, the system and the sandboxed
// applications the user runs (where the text-service component lives) may open it:
// full access for SYSTEM and the current user, read and write for all application packages
// and all restricted application packages, and a low integrity label so that low-integrity
// processes can still write to it.
#pragma once

#include <expected>
#include <string>

namespace kestrune::server::internal {

// The SDDL text for the current user, or the system's error text when the user's SID cannot be
// read.
std::expected<std::string, std::string> pipe_security_sddl();

} // namespace kestrune::server::internal
