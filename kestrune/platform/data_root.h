// The data root: the folder under which the installed data lie (data/, assets/), found from
// the location of the running program, so an installed program and one run from its build
// folder (build/<preset>/, two levels below the repository) both find their data.
//
//   const auto root = platform::find_data_root().value_or(std::filesystem::current_path());
#pragma once

#include <filesystem>
#include <optional>

namespace kestrune::platform {

// True when `folder` holds a folder named "data", or else one named "assets" (links followed;
// a file of either name does not count).
bool is_data_root(const std::filesystem::path& folder);

// The program's own folder when it is a data root, else the folder two levels above it when
// that is one, else nullopt (also when the program's path cannot be had). No other folder is
// tried; the working folder is the caller's fall-back.
std::optional<std::filesystem::path> find_data_root();

} // namespace kestrune::platform
