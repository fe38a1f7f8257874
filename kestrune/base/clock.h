// The Clock seam: everything that waits, times out or stamps a date asks an injected Clock, so
// tests move time forward instead of sleeping. Local time comes from the operating system.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace kestrune::base {

// A calendar date and time of day in some zone, with the ISO weekday (Monday 1 .. Sunday 7).
struct CivilTime {
  int year = 1970;
  int month = 1; // 1..12
  int day = 1;   // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int iso_weekday = 4;
  std::int32_t utc_offset_seconds = 0;

  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

class Clock {
public:
  virtual ~Clock() = default;
  // Wall-clock time, for dates and file stamps.
  virtual std::chrono::system_clock::time_point now() const = 0;
  // Monotonic time, for deadlines and intervals.
  virtual std::chrono::steady_clock::time_point monotonic() const = 0;
  // `when` in the local time zone; nullopt when the zone cannot be determined.
  virtual std::optional<CivilTime> local_time(std::chrono::system_clock::time_point when) const = 0;
};

// The operating system's clocks and time zone.
class SystemClock final : public Clock {
public:
  std::chrono::system_clock::time_point now() const override;
  std::chrono::steady_clock::time_point monotonic() const override;
  std::optional<CivilTime> local_time(std::chrono::system_clock::time_point when) const override;
};

// A clock for tests: time stands still until advanced; the local zone is a fixed offset, or
// undeterminable when set so.
class FakeClock final : public Clock {
public:
  explicit FakeClock(std::chrono::system_clock::time_point start = {},
                     std::optional<std::int32_t> utc_offset_seconds = 0);

  std::chrono::system_clock::time_point now() const override;
  std::chrono::steady_clock::time_point monotonic() const override;
  std::optional<CivilTime> local_time(std::chrono::system_clock::time_point when) const override;

  void advance(std::chrono::nanoseconds by);
  void set_now(std::chrono::system_clock::time_point when);
  void set_utc_offset(std::optional<std::int32_t> seconds);

private:
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point now_;
  std::chrono::steady_clock::time_point monotonic_;
  std::optional<std::int32_t> utc_offset_;
};

// The process-wide SystemClock.
const Clock& default_clock();

// A proleptic Gregorian date.
struct CivilDate {
  int year = 1970;
  int month = 1; // 1..12
  int day = 1;   // 1..31

  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// Days since 1970-01-01 of a date, and the date of a day number (Howard Hinnant's algorithms).
std::int64_t days_from_civil(const CivilDate& date);
CivilDate civil_from_days(std::int64_t days);

// `when` in UTC.
CivilTime utc_time(std::chrono::system_clock::time_point when);

// `when` shifted by a fixed offset from UTC.
CivilTime civil_time_at_offset(std::chrono::system_clock::time_point when,
                               std::int32_t utc_offset_seconds);

} // namespace kestrune::base
