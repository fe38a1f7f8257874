/*
 * Converts an API key to a marked text form and back. Protecting encrypts the bytes, encodes them
 * as Base64 and puts the marker in front; unprotecting checks the marker and undoes those steps in
 * reverse order. Failures of the encryption layer reach the caller with their own kind and detail.
 */
#include "kestrune/platform/api_key_protection.h"

#include "kestrune/platform/internal/base64.h"
#include "kestrune/platform/internal/data_protection.h"

namespace kestrune::platform {

std::string to_string(const KeyProtectionError& error) {
  switch (error.kind) {
  case KeyProtectionError::Kind::NoUserFolder:
    return "no user folder to keep the protection key in";
  case KeyProtectionError::Kind::KeyFile:
    return "protection key file " + error.detail;
  case KeyProtectionError::Kind::Protect:
    return "cannot protect the API key: " + error.detail;
  case KeyProtectionError::Kind::NotProtected:
    return "the value is not a protected API key";
  case KeyProtectionError::Kind::Malformed:
    return "the protected API key is malformed";
  case KeyProtectionError::Kind::Unprotect:
    return "cannot unprotect the API key: " + error.detail;
  }
  // Reached only when `kind` holds a value outside the enumeration.
  return "cannot unprotect the API key: " + error.detail;
}

bool is_protected_api_key(std::string_view value) {
  return value.starts_with(kProtectedKeyMarker);
}

std::expected<std::string, KeyProtectionError> protect_api_key(std::string_view key) {
  auto sealed = internal::protect_bytes(key);
  if (!sealed) {
    return std::unexpected(std::move(sealed.error()));
  }
  std::string text = std::string(kProtectedKeyMarker) + internal::base64_encode(*sealed);
  internal::wipe(*sealed);
  return text;
}

std::expected<std::string, KeyProtectionError> unprotect_api_key(std::string_view value) {
  if (!is_protected_api_key(value)) {
    return std::unexpected(KeyProtectionError{KeyProtectionError::Kind::NotProtected, {}});
  }
  // The marker has to go before decoding: its colon is not a Base64 character.
  value.remove_prefix(kProtectedKeyMarker.size());
  auto sealed = internal::base64_decode(value);
  if (!sealed) {
    // Malformed covers text that is not Base64; bytes that decode but cannot be decrypted get
    // their error from unprotect_bytes.
    return std::unexpected(KeyProtectionError{KeyProtectionError::Kind::Malformed, {}});
  }
  return internal::unprotect_bytes(*sealed);
}

} // namespace kestrune::platform
