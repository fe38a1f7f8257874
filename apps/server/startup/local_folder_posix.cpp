/*
 * Names the folder from the first usable one of three environment variables, without looking at
 * the disk.
 */
#include "apps/server/startup/local_folder.h"

#include "kestrune/base/env.h"
#include "kestrune/base/path.h"

namespace kestrune::server {

std::optional<std::filesystem::path> component_local_folder() {
  // An empty variable counts as unset; joined with the name it would give a path relative to the
  // working folder.
  if (const auto local = base::get_env("LOCALAPPDATA"); local && !local->empty()) {
    return base::path_from_utf8(*local) / "Kestrune";
  }
  // A relative XDG_STATE_HOME is invalid and ignored, as the XDG rules say.
  if (const auto state = base::get_env("XDG_STATE_HOME"); state && !state->empty()) {
    if (auto folder = base::path_from_utf8(*state); folder.is_absolute()) {
      return folder / "Kestrune";
    }
  }
  if (const auto home = base::get_env("HOME"); home && !home->empty()) {
    return base::path_from_utf8(*home) / ".local" / "state" / "Kestrune";
  }
  return std::nullopt;
}

} // namespace kestrune::server
