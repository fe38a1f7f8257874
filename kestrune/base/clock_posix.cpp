/*
 * Takes the UTC offset in force at the given instant from localtime_r and lets
 * civil_time_at_offset work out the fields.
 */
#include "kestrune/base/clock.h"

#include <ctime>

namespace kestrune::base {

std::optional<CivilTime> SystemClock::local_time(std::chrono::system_clock::time_point when) const {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) {
    return std::nullopt;
  }
  return civil_time_at_offset(when, static_cast<std::int32_t>(local.tm_gmtoff));
}

} // namespace kestrune::base
