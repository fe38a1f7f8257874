// Opening the text-service component's log folder to application containers. On Windows this
// runs the system's icacls (by its full path in the system folder, with no console window and a
// bounded wait); elsewhere there are no application containers and nothing runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrune::server {

inline constexpr std::chrono::milliseconds kGrantWaitLimit{10'000};

// The exit status of icacls; none when this system has nothing to grant; the error when the
// program could not be started or did not end within `limit`.
std::expected<std::optional<std::uint32_t>, std::string>
grant_app_container_access(const std::filesystem::path& folder,
                           std::chrono::milliseconds limit = kGrantWaitLimit);

} // namespace kestrune::server
