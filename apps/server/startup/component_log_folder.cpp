/*
 * Creates the folder, then grants app containers access to it, in that order because the grant
 * needs an existing folder. Failures are logged and never returned.
 */
#include "apps/server/startup/component_log_folder.h"

#include <system_error>

#include "apps/server/startup/process_start.h"
#include "kestrune/base/log.h"
#include "kestrune/base/path.h"

namespace kestrune::server {
namespace {
constexpr std::string_view kTarget = "kestrune_server";
} // namespace

void prepare_component_log_folder(const std::optional<std::filesystem::path>& folder) {
  if (!folder) {
    return;
  }
  std::error_code error;
  // The error_code overload reports instead of throwing, and an existing folder is no error.
  std::filesystem::create_directories(*folder, error);
  if (error) {
    base::log_warn(kTarget, "建 DLL 日志目录失败",
                   {{"error", error.message()}, {"dir", base::path_to_utf8(*folder)}});
    return;
  }
  const auto granted = grant_app_container_access(*folder);
  // An error means the grant returned no status; an empty result passes silently, and a non-zero
  // status is logged below.
  if (!granted) {
    base::log_warn(kTarget, "跑 icacls 失败", {{"error", granted.error()}});
  } else if (*granted && **granted != 0) {
    base::log_warn(kTarget, "给 AppContainer 授权 DLL 日志目录失败", {{"status", **granted}});
  }
}

} // namespace kestrune::server
