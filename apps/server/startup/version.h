// The version of the programs: what the server's --version prints and the input log's session
// events name, and what the developer's tools report beside their own name; and the platform
// those events name.
#pragma once

#include <string_view>

namespace kestrune::server {

inline constexpr std::string_view kProgramVersion = "0.1.0-alpha.2";

// The input log's platform field, which the installed product writes; the Linux stand-in
// writes the same so that its logs read alike.
inline constexpr std::string_view kProgramPlatform = "windows";

} // namespace kestrune::server
