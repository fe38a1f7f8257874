/*
 * Gives the Kestrune folder under the APPDATA folder, or nullopt when that variable is missing or
 * empty; creates nothing on disk.
 */
#include "kestrune/platform/user_folder.h"

#include "kestrune/base/env.h"
#include "kestrune/platform/internal/path_text.h"

namespace kestrune::platform {

std::optional<std::filesystem::path> user_folder() {
  const auto app_data = base::get_env("APPDATA");
  if (!app_data || app_data->empty()) {
    return std::nullopt;
  }
  return internal::path_from_utf8(*app_data) / "Kestrune";
}

} // namespace kestrune::platform
