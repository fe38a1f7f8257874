/*
 * There is nothing to grant here, so the folder and limit are ignored.
 */
#include "apps/server/startup/process_start.h"

namespace kestrune::server {

std::expected<std::optional<std::uint32_t>, std::string>
grant_app_container_access(const std::filesystem::path&, std::chrono::milliseconds) {
  return std::nullopt;
}

} // namespace kestrune::server
