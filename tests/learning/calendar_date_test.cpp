/*
 * Checks calendar dates end to end: strict parsing, zero-padded writing, stepping back by days and
 * taking today's date from a clock. Expected dates are written out by hand, so no test relies on
 * another function under test for its answer.
 */
#include "kestrune/learning/calendar_date.h"

#include <gtest/gtest.h>

#include "tests/learning/learning_test_support.h"

namespace kestrune::learning {
namespace {

TEST(CalendarDate, ParsesOnlyRealDatesInTheirOneForm) {
  EXPECT_EQ(parse_calendar_date("2026-12-14"), (CalendarDate{2026, 12, 14}));
  EXPECT_EQ(parse_calendar_date("2024-02-29"), (CalendarDate{2024, 2, 29}));
  EXPECT_EQ(parse_calendar_date("0000-01-01"), (CalendarDate{0, 1, 1}));
  // 1900 fails because a century year has a leap day only when 400 divides it.
  for (const char* bad :
       {"2023-02-29", "1900-02-29", "2026-13-01", "2026-00-10", "2026-04-31", "2026-1-01",
        "2026-01-1", "+026-01-01", "2026/01/01", "2026-01-01 ", " 2026-01-01", "", "2026-01-0x"}) {
    EXPECT_EQ(parse_calendar_date(bad), std::nullopt) << bad;
  }
}

TEST(CalendarDate, WritesFourTwoAndTwoDigits) {
  EXPECT_EQ(to_string(CalendarDate{2026, 1, 5}), "2026-01-05");
  EXPECT_EQ(to_string(CalendarDate{42, 12, 31}), "0042-12-31");
  EXPECT_EQ(to_string(kEarliestDate), "-9999-01-01");
}

TEST(CalendarDate, DaysBeforeCrossesMonthsAndYearsAndStopsAtTheEarliestDate) {
  EXPECT_EQ(days_before(CalendarDate{2026, 12, 14}, 6), (CalendarDate{2026, 12, 8}));
  // Three days back from 3 January reach 31 December, three more reach the 28th.
  EXPECT_EQ(days_before(CalendarDate{2026, 1, 3}, 6), (CalendarDate{2025, 12, 28}));
  EXPECT_EQ(days_before(CalendarDate{2024, 3, 2}, 6), (CalendarDate{2024, 2, 25}));
  EXPECT_EQ(days_before(CalendarDate{2024, 3, 1}, 1), (CalendarDate{2024, 2, 29}));
  EXPECT_EQ(days_before(CalendarDate{-9999, 1, 3}, 6), kEarliestDate);
}

TEST(CalendarDate, TodayIsTheLocalDateOrTheUtcOne) {
  // 01:00 on the 15th at UTC+8 is 17:00 UTC on the 14th, hence the earlier date without an offset.
  base::FakeClock clock(testing::local_moment(2026, 12, 15, 1, 0, 0, 8 * 3600), 8 * 3600);
  EXPECT_EQ(local_today(clock), (CalendarDate{2026, 12, 15}));
  clock.set_utc_offset(std::nullopt);
  EXPECT_EQ(local_today(clock), (CalendarDate{2026, 12, 14}));
  clock.set_utc_offset(-10 * 3600);
  EXPECT_EQ(local_today(clock), (CalendarDate{2026, 12, 14}));
}

} // namespace
} // namespace kestrune::learning
