#include "kestrune/platform/user_folder.h"

#include "kestrune/base/env.h"
#include "kestrune/platform/internal/path_text.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace kestrune::platform {
namespace {

// The home folder from HOME, else from the password database.
std::optional<std::filesystem::path> home_folder() {
  if (const auto home = base::get_env("HOME"); home && !home->empty()) {
    return internal::path_from_utf8(*home);
  }
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> user_folder() {
  // APPDATA first, so that tests and a Windows-like setup choose the folder.
  if (const auto app_data = base::get_env("APPDATA"); app_data && !app_data->empty()) {
    return internal::path_from_utf8(*app_data) / "Kestrune";
  }
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG rules say.
  if (const auto config_home = base::get_env("XDG_CONFIG_HOME");
      config_home && !config_home->empty()) {
    const auto folder = internal::path_from_utf8(*config_home);
    if (folder.is_absolute()) {
      return folder / "Kestrune";
    }
  }
  if (auto home = home_folder()) {
    return *home / ".config" / "Kestrune";
  }
  return std::nullopt;
}

} // namespace kestrune::platform
