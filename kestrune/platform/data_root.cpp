#include "kestrune/platform/data_root.h"

#include "kestrune/platform/internal/program_path.h"

#include <system_error>

namespace kestrune::platform {
namespace {

bool is_folder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// The folder above `path`, or nullopt at the top: a root has no parent (the library would
// give the root itself), and neither has a single relative name (no working folder here).
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
  if (!path.has_relative_path()) {
    return std::nullopt;
  }
  std::filesystem::path parent = path.parent_path();
  if (parent.empty()) {
    return std::nullopt;
  }
  return parent;
}

} // namespace

bool is_data_root(const std::filesystem::path& folder) {
  return is_folder(folder / "data") || is_folder(folder / "assets");
}

std::optional<std::filesystem::path> find_data_root() {
  const auto program = internal::program_path();
  if (!program) {
    return std::nullopt;
  }
  return internal::data_root_for_program(*program);
}

namespace internal {

std::optional<std::filesystem::path> data_root_for_program(const std::filesystem::path& program) {
  const auto folder = parent_of(program);
  if (!folder) {
    return std::nullopt;
  }
  if (is_data_root(*folder)) {
    return folder;
  }
  const auto up_one = parent_of(*folder);
  const auto up_two = up_one ? parent_of(*up_one) : std::nullopt;
  if (up_two && is_data_root(*up_two)) {
    return up_two;
  }
  return std::nullopt;
}

} // namespace internal
} // namespace kestrune::platform
