/*
 * Converts the instant to both UTC and local system time, takes the difference as the offset, and
 * leaves the calendar fields to civil_time_at_offset.
 */
#include "kestrune/base/clock.h"

#include <windows.h>

namespace kestrune::base {
namespace {

// 100 ns ticks between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpochInFileTime = 116444736000000000LL;

std::int64_t file_time_ticks(const SYSTEMTIME& time) {
  FILETIME file{};
  ::SystemTimeToFileTime(&time, &file);
  return (static_cast<std::int64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
}

} // namespace

std::optional<CivilTime> SystemClock::local_time(std::chrono::system_clock::time_point when) const {
  // Queried only to learn whether a zone can be determined; the conversion below is given nullptr
  // and so uses the current zone itself.
  TIME_ZONE_INFORMATION zone{};
  if (::GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) {
    return std::nullopt;
  }
  using namespace std::chrono;
  const std::int64_t ticks =
      duration_cast<seconds>(when.time_since_epoch()).count() * 10000000LL + kUnixEpochInFileTime;
  FILETIME utc_file{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{}, local{};
  if (!::FileTimeToSystemTime(&utc_file, &utc) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return std::nullopt;
  }
  // Ticks are 100 ns, ten million to the second: a zone eight hours ahead of UTC gives 28800.
  const std::int64_t offset = (file_time_ticks(local) - file_time_ticks(utc)) / 10000000LL;
  return civil_time_at_offset(when, static_cast<std::int32_t>(offset));
}

} // namespace kestrune::base
