/*
 * Converts between day numbers and calendar dates in integer arithmetic, and supplies the system
 * clock's readings and a clock moved by hand. civil_time_at_offset adds the offset to the UTC
 * seconds, splits the sum into days and a rest, and gets the date from civil_from_days; utc_time
 * takes the same path with offset 0. FakeClock keeps its times and offset under one mutex, so one
 * thread may advance it while others read.
 */
#include "kestrune/base/clock.h"

namespace kestrune::base {
namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // Division in C++ truncates toward zero, so one is subtracted when the signs differ and a
  // remainder is left: second -1 falls on day -1, not on day 0.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

std::int64_t days_from_civil(const CivilDate& date) {
  // The year is counted from March, which puts the leap day at its end; January and February
  // therefore belong to the year before.
  const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = date.month > 2 ? date.month - 3 : date.month + 9;
  // With March as month 0, (153 * mp + 2) / 5 is the number of days before the month: 31 for April
  // (mp 1), 306 for January (mp 10).
  const std::int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 Gregorian years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01,
  // so the epoch itself gives 0.
  return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  // Taking out the leap days first makes 365 divide evenly. The last term matters only on the
  // era's last day: 146096 becomes 145999 and gives year 399, where 146000 would give 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  CivilDate date;
  date.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  date.year = static_cast<int>(yoe + era * 400 + (date.month <= 2 ? 1 : 0));
  return date;
}

CivilTime civil_time_at_offset(std::chrono::system_clock::time_point when,
                               std::int32_t utc_offset_seconds) {
  using namespace std::chrono;
  // Rounded down rather than toward zero, so half a second before the epoch is second -1.
  const std::int64_t seconds =
      floor<std::chrono::seconds>(when.time_since_epoch()).count() + utc_offset_seconds;
  const std::int64_t days = floor_div(seconds, 86400);
  const std::int64_t rest = seconds - days * 86400;
  CivilTime t;
  const CivilDate date = civil_from_days(days);
  t.year = date.year;
  t.month = date.month;
  t.day = date.day;
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  // 1970-01-01 was a Thursday (ISO weekday 4).
  t.iso_weekday = static_cast<int>((days % 7 + 7 + 3) % 7) + 1;
  t.utc_offset_seconds = utc_offset_seconds;
  return t;
}

CivilTime utc_time(std::chrono::system_clock::time_point when) {
  return civil_time_at_offset(when, 0);
}

std::chrono::system_clock::time_point SystemClock::now() const {
  return std::chrono::system_clock::now();
}

std::chrono::steady_clock::time_point SystemClock::monotonic() const {
  return std::chrono::steady_clock::now();
}

const Clock& default_clock() {
  static const SystemClock clock;
  return clock;
}

FakeClock::FakeClock(std::chrono::system_clock::time_point start,
                     std::optional<std::int32_t> utc_offset_seconds)
    : now_(start), monotonic_(std::chrono::steady_clock::time_point() + std::chrono::hours(1)),
      utc_offset_(utc_offset_seconds) {}

std::chrono::system_clock::time_point FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::chrono::steady_clock::time_point FakeClock::monotonic() const {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

std::optional<CivilTime> FakeClock::local_time(std::chrono::system_clock::time_point when) const {
  std::lock_guard lock(mutex_);
  if (!utc_offset_) {
    return std::nullopt;
  }
  return civil_time_at_offset(when, *utc_offset_);
}

void FakeClock::advance(std::chrono::nanoseconds by) {
  std::lock_guard lock(mutex_);
  now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
  // Both clocks move together here, while set_now leaves the monotonic one alone, as a change of
  // the system's date would.
  monotonic_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by);
}

void FakeClock::set_now(std::chrono::system_clock::time_point when) {
  std::lock_guard lock(mutex_);
  now_ = when;
}

void FakeClock::set_utc_offset(std::optional<std::int32_t> seconds) {
  std::lock_guard lock(mutex_);
  utc_offset_ = seconds;
}

} // namespace kestrune::base
