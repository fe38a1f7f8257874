// CalendarDate: the local calendar date that dates the usage statistics and the vocabulary
// book, written YYYY-MM-DD in their files, and local_today, today's date in the system's time
// zone (UTC when the zone cannot be determined).
//
//   CalendarDate today = local_today(clock);
//   CalendarDate week_start = days_before(today, 6);       // the last 7 days: week_start..today
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "kestrune/base/clock.h"

namespace kestrune::learning {

// A proleptic Gregorian date, ordered by year, month, day.
struct CalendarDate {
  int year = 1970;
  int month = 1; // 1..12
  int day = 1;   // 1..31

  friend auto operator<=>(const CalendarDate&, const CalendarDate&) = default;
};

// Date arithmetic stops here: a window reaching before it starts at it.
inline constexpr CalendarDate kEarliestDate{-9999, 1, 1};

// Exactly YYYY-MM-DD (four, two and two ASCII digits) naming a real date.
std::optional<CalendarDate> parse_calendar_date(std::string_view text);

// YYYY-MM-DD; a year before 0 gets a leading '-'.
std::string to_string(const CalendarDate& date);

// `date` minus `days` days, or kEarliestDate when that lies before it.
CalendarDate days_before(const CalendarDate& date, int days);

// Today in the local time zone of `clock`, or in UTC when the zone cannot be determined.
CalendarDate local_today(const base::Clock& clock = base::default_clock());

} // namespace kestrune::learning
