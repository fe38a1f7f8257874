#include "kestrune/platform/internal/program_path.h"

#include <windows.h>

#include <string>

namespace kestrune::platform::internal {

// GetModuleFileNameW cuts the path to the buffer without saying how long it is, so the buffer
// grows until the whole path fits (long paths run past MAX_PATH).
std::optional<std::filesystem::path> program_path() {
  constexpr DWORD kLongestPath = 1 << 16; // past any path the system can hold
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) {
      return std::nullopt;
    }
    if (length < size) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    if (size >= kLongestPath) {
      return std::nullopt;
    }
    buffer.resize(static_cast<std::size_t>(size) * 2);
  }
}

} // namespace kestrune::platform::internal
