// When a file was created, as the file system records it (statx on Linux, the creation time on
// Windows); the log retention orders the old log files by it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace kestrune::server::internal {

// None when the system or the file system keeps no creation time for the file.
std::optional<std::chrono::system_clock::time_point>
file_birth_time(const std::filesystem::path& path);

} // namespace kestrune::server::internal
