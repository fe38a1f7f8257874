// The protected form of the cloud service key in config.toml: a fixed marker followed by the
// Base64 text of the key's bytes protected for the current user (DPAPI in the user's scope on
// Windows; on Linux a libsodium secretbox under a per-user key file in the user folder). Only
// the same user on the same machine can turn it back into the key, so a copied config.toml is
// useless elsewhere.
//
//   auto stored = protect_api_key(typed_key);    // written as [predict] api_key
//   auto key = unprotect_api_key(*stored);       // what resolve_api_key does first
//
// Error texts never hold the key or its protected form.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kestrune::platform {

// The marker that starts a protected value; no plain key begins with it.
inline constexpr std::string_view kProtectedKeyMarker = "kestrune-protected:";

struct KeyProtectionError {
  enum class Kind : std::uint8_t {
    NoUserFolder, // "no user folder to keep the protection key in"
    KeyFile,      // "protection key file {detail}"
    Protect,      // "cannot protect the API key: {detail}"
    NotProtected, // "the value is not a protected API key"
    Malformed,    // "the protected API key is malformed"
    Unprotect,    // "cannot unprotect the API key: {detail}"
  };

  Kind kind = Kind::Protect;
  std::string detail;
};

std::string to_string(const KeyProtectionError& error);

// True when `value` carries the protected form's marker.
bool is_protected_api_key(std::string_view value);

// The protected form of `key` (marker and Base64). On Linux the first call creates the
// per-user key file (mode 0600), and the user folder when it is missing.
std::expected<std::string, KeyProtectionError> protect_api_key(std::string_view key);

// The key held by a protected value. Fails for a value without the marker, a damaged value,
// and one protected by another user or on another machine.
std::expected<std::string, KeyProtectionError> unprotect_api_key(std::string_view value);

} // namespace kestrune::platform
