/*
 * Parses, prints and shifts calendar dates. Shifting goes through a 64-bit day number and back, so
 * month lengths and leap days need no handling there.
 */
#include "kestrune/learning/calendar_date.h"

#include <cstdint>
#include <cstdio>

namespace kestrune::learning {
namespace {

bool is_leap_year(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

std::int64_t day_number(const CalendarDate& date) {
  return base::days_from_civil({date.year, date.month, date.day});
}

// Accepts no sign or space. An empty text gives 0, so callers pass pieces of a fixed length, which
// also keeps the value small.
std::optional<int> digits(std::string_view text) {
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  return value;
}

} // namespace

std::optional<CalendarDate> parse_calendar_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
    return std::nullopt;
  }
  const auto year = digits(text.substr(0, 4));
  const auto month = digits(text.substr(5, 2));
  const auto day = digits(text.substr(8, 2));
  // The month range is tested before days_in_month, which indexes its table with month - 1.
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 ||
      *day > days_in_month(*year, *month)) {
    return std::nullopt;
  }
  return CalendarDate{*year, *month, *day};
}

std::string to_string(const CalendarDate& date) {
  char text[32];
  if (date.year < 0) {
    // The sign is written apart because %04d counts it in the width: year -5 prints as -0005, not
    // -005.
    std::snprintf(text, sizeof text, "-%04d-%02d-%02d", -date.year, date.month, date.day);
  } else {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  }
  return text;
}

CalendarDate days_before(const CalendarDate& date, int days) {
  const std::int64_t earliest = day_number(kEarliestDate);
  // The comparison is made on day numbers, before converting back, so a huge `days` ends at
  // kEarliestDate. One day before 2024-03-01 is 2024-02-29.
  const std::int64_t target = day_number(date) - days;
  if (target < earliest) {
    return kEarliestDate;
  }
  const base::CivilDate civil = base::civil_from_days(target);
  return CalendarDate{civil.year, civil.month, civil.day};
}

CalendarDate local_today(const base::Clock& clock) {
  const auto now = clock.now();
  const base::CivilTime local = clock.local_time(now).value_or(base::utc_time(now));
  return CalendarDate{local.year, local.month, local.day};
}

} // namespace kestrune::learning
