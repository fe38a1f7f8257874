// The text-service component's log folder: created at every start and opened to application
// containers (the component runs inside sandboxed applications too). Every failure is a
// warning; start-up goes on.
#pragma once

#include <filesystem>
#include <optional>

namespace kestrune::server {

// Does nothing when `folder` is none.
void prepare_component_log_folder(const std::optional<std::filesystem::path>& folder);

} // namespace kestrune::server
