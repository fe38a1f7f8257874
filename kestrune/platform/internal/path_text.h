// Paths from and to UTF-8 text (the form environment values and messages use), through the
// base library's conversions, which never read a narrow string in the ANSI code page.
#pragma once

#include "kestrune/base/path.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune::platform::internal {

inline std::filesystem::path path_from_utf8(std::string_view text) {
  return base::path_from_utf8(text);
}

// The path as UTF-8 text, in the platform's own spelling (backslashes on Windows).
inline std::string path_text(const std::filesystem::path& path) {
  return base::path_to_utf8(path);
}

} // namespace kestrune::platform::internal
