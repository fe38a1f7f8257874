// The user-scope data protection of Windows (DPAPI): only the same user on the same machine
// can unprotect what CryptProtectData sealed.
#include "kestrune/platform/internal/data_protection.h"

#include <windows.h>

#include <wincrypt.h>

#include <limits>
#include <system_error>

namespace kestrune::platform::internal {
namespace {

using Kind = KeyProtectionError::Kind;

// Must run straight after the failed call, since later system calls can replace the thread's last
// error.
std::string last_error_text() {
  return std::system_category().message(static_cast<int>(::GetLastError()));
}

// The blob borrows the bytes, so they must outlive the call that uses it. The const_cast is there
// because DATA_BLOB has no const form; DPAPI only reads its input. Callers check the size first,
// as the cast keeps just 32 bits: 2^32 + 5 bytes would become 5.
DATA_BLOB blob_of(std::string_view bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                   reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

} // namespace

void wipe(std::string& bytes) {
  if (!bytes.empty()) {
    ::SecureZeroMemory(bytes.data(), bytes.size());
  }
  bytes.clear();
}

std::expected<std::string, KeyProtectionError> protect_bytes(std::string_view plain) {
  if (plain.size() > std::numeric_limits<DWORD>::max()) {
    return std::unexpected(KeyProtectionError{Kind::Protect, "the key is too long"});
  }
  DATA_BLOB in = blob_of(plain);
  DATA_BLOB out{};
  // With CRYPTPROTECT_UI_FORBIDDEN the call fails instead of showing a prompt. On success the
  // system allocates the output, which has to be released with LocalFree once copied.
  if (!::CryptProtectData(&in, L"Kestrune", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    return std::unexpected(KeyProtectionError{Kind::Protect, last_error_text()});
  }
  std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
  ::LocalFree(out.pbData);
  return sealed;
}

std::expected<std::string, KeyProtectionError> unprotect_bytes(std::string_view sealed) {
  if (sealed.size() > std::numeric_limits<DWORD>::max()) {
    return std::unexpected(KeyProtectionError{Kind::Malformed, {}});
  }
  DATA_BLOB in = blob_of(sealed);
  DATA_BLOB out{};
  if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
    return std::unexpected(KeyProtectionError{Kind::Unprotect, last_error_text()});
  }
  // The copy comes first because the system's buffer also holds the plain secret and is zeroed
  // before it is freed.
  std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
  ::SecureZeroMemory(out.pbData, out.cbData);
  ::LocalFree(out.pbData);
  return plain;
}

} // namespace kestrune::platform::internal
