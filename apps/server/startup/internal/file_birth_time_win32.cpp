/*
 * Reads the creation time from the file's attributes and moves it from the FILETIME epoch to the
 * Unix epoch.
 */
#include "apps/server/startup/internal/file_birth_time.h"

#include <windows.h>

#include <cstdint>

namespace kestrune::server::internal {

std::optional<std::chrono::system_clock::time_point>
file_birth_time(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    return std::nullopt;
  }
  // FILETIME counts 100 ns steps since 1601-01-01.
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(data.ftCreationTime.dwHighDateTime) << 32) |
      data.ftCreationTime.dwLowDateTime;
  // 11,644,473,600 seconds between the two epochs, times 10,000,000 steps.
  constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ULL;
  // The ticks are unsigned, so the subtraction below would wrap for a time before 1970.
  if (ticks < kUnixEpochTicks) {
    return std::nullopt;
  }
  using namespace std::chrono;
  const auto since_epoch = duration<std::int64_t, std::ratio<1, 10'000'000>>(
      static_cast<std::int64_t>(ticks - kUnixEpochTicks));
  return system_clock::time_point(duration_cast<system_clock::duration>(since_epoch));
}

} // namespace kestrune::server::internal
