#include "kestrune/platform/internal/program_path.h"

#include <system_error>

namespace kestrune::platform::internal {

// The kernel's link to the running image, already resolved to its real path.
std::optional<std::filesystem::path> program_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) {
    return std::nullopt;
  }
  return path;
}

} // namespace kestrune::platform::internal
