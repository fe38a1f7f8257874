// The platform's user-scope data protection of small secrets, behind one narrow seam:
// DPAPI on Windows (data_protection_win32.cpp), a libsodium secretbox with a per-user key
// file in the user folder on Linux (data_protection_posix.cpp). Bytes in, bytes out; the
// Base64 text form and the marker live in api_key_protection.cpp.
#pragma once

#include "kestrune/platform/api_key_protection.h"

#include <expected>
#include <string>
#include <string_view>

namespace kestrune::platform::internal {

std::expected<std::string, KeyProtectionError> protect_bytes(std::string_view plain);
std::expected<std::string, KeyProtectionError> unprotect_bytes(std::string_view sealed);

// Overwrites `bytes` with zeros in a way the compiler does not drop.
void wipe(std::string& bytes);

} // namespace kestrune::platform::internal
