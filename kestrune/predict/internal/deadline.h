// Deadlines of the cloud workers' waits and of one chat exchange: a number of milliseconds
// from the configuration added to a monotonic time point. A value too large for the clock
// gives no deadline at all (the wait has no limit) instead of wrapping into the past.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace kestrune::predict::internal {

using MonotonicTime = std::chrono::steady_clock::time_point;

// `start` plus `milliseconds`, or none when the sum cannot be represented.
inline std::optional<MonotonicTime> deadline_after(MonotonicTime start,
                                                   std::uint64_t milliseconds) {
  using Duration = MonotonicTime::duration;
  constexpr auto kTicksPerMillisecond = static_cast<std::uint64_t>(
      std::chrono::duration_cast<Duration>(std::chrono::milliseconds(1)).count());
  const auto room = MonotonicTime::max() - start; // never negative for a real time point
  if (room.count() < 0) {
    return std::nullopt;
  }
  const auto room_ms = static_cast<std::uint64_t>(room.count()) / kTicksPerMillisecond;
  if (milliseconds > room_ms) {
    return std::nullopt;
  }
  return start + Duration(static_cast<Duration::rep>(milliseconds * kTicksPerMillisecond));
}

// Whole milliseconds of a non-negative duration, for the events' `elapsed_ms` fields.
inline std::uint64_t whole_milliseconds(std::chrono::nanoseconds elapsed) {
  if (elapsed.count() <= 0) {
    return 0;
  }
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

} // namespace kestrune::predict::internal
