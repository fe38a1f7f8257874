// find_data_root's pieces: the running program's path from the operating system (one seam per
// platform), and the search from a given program path, which tests feed with made-up paths.
#pragma once

#include <filesystem>
#include <optional>

namespace kestrune::platform::internal {

// The full path of the running program; nullopt when the system cannot say.
std::optional<std::filesystem::path> program_path();

// The data root of a program at `program`: its folder, else the folder two levels above.
std::optional<std::filesystem::path> data_root_for_program(const std::filesystem::path& program);

} // namespace kestrune::platform::internal
