/*
 * Names the folder from LOCALAPPDATA; an empty value counts as unset, since it would give a
 * relative path.
 */
#include "apps/server/startup/local_folder.h"

#include "kestrune/base/env.h"
#include "kestrune/base/path.h"

namespace kestrune::server {

std::optional<std::filesystem::path> component_local_folder() {
  const auto local = base::get_env("LOCALAPPDATA");
  if (!local || local->empty()) {
    return std::nullopt;
  }
  return base::path_from_utf8(*local) / "Kestrune";
}

} // namespace kestrune::server
