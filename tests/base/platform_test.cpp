/*
 * Checks the small platform helpers: calendar conversion, clocks, environment variables, thread
 * names and logging. The calendar tests use fixed instants, so their results do not depend on the
 * machine, while the system clock test compares the local time only with itself. Environment and
 * log sink are shared by the whole process, so those tests put back what they changed before they
 * end.
 */
#include "kestrune/base/clock.h"
#include "kestrune/base/env.h"
#include "kestrune/base/log.h"
#include "kestrune/base/thread_name.h"

#include <gtest/gtest.h>

#include <thread>

namespace kestrune::base {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

system_clock::time_point at(std::int64_t unix_seconds) {
  return system_clock::time_point(seconds(unix_seconds));
}

// The seventh field is the weekday, counted from Monday as 1: day 0 was a Thursday, so it is 4.
// The last field repeats the offset that was applied.
TEST(CivilTime, ConvertsUnixTimeAtAnOffsetWithTheIsoWeekday) {
  struct Case {
    std::int64_t unix_seconds;
    std::int32_t offset;
    CivilTime expected;
  };
  // One second before the epoch must fall on the day before, which needs division rounding down,
  // not towards zero. 1709249400 is 23:30 UTC on 29 February 2024: an hour ahead it is already 1
  // March, eight hours behind still 15:30 on the 29th.
  const std::vector<Case> cases = {
      {0, 0, {1970, 1, 1, 0, 0, 0, 4, 0}},
      {-1, 0, {1969, 12, 31, 23, 59, 59, 3, 0}},
      {1709249400, 3600, {2024, 3, 1, 0, 30, 0, 5, 3600}},    // past a leap day
      {1709249400, -28800, {2024, 2, 29, 15, 30, 0, 4, -28800}},
      {1798761600, 8 * 3600, {2027, 1, 1, 8, 0, 0, 5, 8 * 3600}},
      {951782400, 0, {2000, 2, 29, 0, 0, 0, 2, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(civil_time_at_offset(at(c.unix_seconds), c.offset), c.expected) << c.unix_seconds;
  }
}

TEST(CivilTime, DayNumbersRoundTripThroughDates) {
  EXPECT_EQ(days_from_civil({1970, 1, 1}), 0);
  // 30 years of 365 days, 7 leap days and the 60 days of January and February 2000 make 10950 + 7
  // + 60.
  EXPECT_EQ(days_from_civil({2000, 3, 1}), 11017);
  EXPECT_EQ(civil_from_days(-1), (CivilDate{1969, 12, 31}));
  EXPECT_EQ(civil_from_days(days_from_civil({-9999, 1, 1})), (CivilDate{-9999, 1, 1}));
  // Covers about 2190 years on either side of 1970, so it also crosses year zero; the odd step
  // lands on varying days and months.
  for (std::int64_t day = -800000; day < 800000; day += 997) {
    EXPECT_EQ(days_from_civil(civil_from_days(day)), day);
  }
}

TEST(Clocks, TheFakeClockMovesOnlyWhenAdvanced) {
  FakeClock clock(at(1000), 8 * 3600);
  const auto start = clock.monotonic();
  EXPECT_EQ(clock.now(), at(1000));
  clock.advance(std::chrono::milliseconds(1500));
  EXPECT_EQ(clock.monotonic() - start, std::chrono::milliseconds(1500));
  // local_time converts the instant it is given, not the clock's own time: midnight UTC is 8
  // o'clock at the offset set above.
  EXPECT_EQ(clock.local_time(at(0))->hour, 8);
  clock.set_utc_offset(std::nullopt);
  EXPECT_EQ(clock.local_time(at(0)), std::nullopt);
}

TEST(Clocks, TheSystemClockKnowsTheLocalZone) {
  const auto now = default_clock().now();
  const auto local = default_clock().local_time(now);
  ASSERT_TRUE(local);
  // The expected value takes the offset from the result, so this holds in whatever zone the test
  // runs.
  EXPECT_EQ(*local, civil_time_at_offset(now, local->utc_offset_seconds));
}

TEST(Environment, SetGetAndUnsetInUtf8) {
  const std::string name = "KESTRUNE_TEST_VARIABLE";
  // The variable could be inherited from the calling shell, so it is removed before the first
  // check.
  unset_env(name);
  EXPECT_EQ(get_env(name), std::nullopt);
  set_env(name, "岚舟");
  EXPECT_EQ(get_env(name), "岚舟");
  // A variable set to nothing must stay distinct from one that is not set.
  set_env(name, "");
  EXPECT_EQ(get_env(name), std::optional<std::string>(""));
  unset_env(name);
  EXPECT_EQ(get_env(name), std::nullopt);
}

TEST(ThreadName, IsCutOnlyWherethePlatformRequires) {
#if defined(_WIN32)
  EXPECT_EQ(platform_thread_name("kestrune-candidates"), "kestrune-candidates");
#else
  // The cut leaves 15 bytes, the Linux limit of 16 less the closing zero. The 14 bytes of the
  // gloss name below pass whole.
  EXPECT_EQ(platform_thread_name("kestrune-candidates"), "kestrune-candid");
  EXPECT_EQ(platform_thread_name("kestrune-rescore"), "kestrune-rescor");
  EXPECT_EQ(platform_thread_name("kestrune-gloss"), "kestrune-gloss");
  // One byte and four characters of three make 13; a fifth character would end at byte 16, so the
  // cut falls before it.
  EXPECT_EQ(platform_thread_name("a线程名字很长"), "a线程名字"); // never inside a code point
#endif
  std::thread([] { set_current_thread_name("kestrune-model-load"); }).join();
}

TEST(Log, EventsReachTheInstalledSinkWithTheirFields) {
  log_info("kestrune_test", "dropped without a sink");
  {
    ScopedLogCapture logs(LogLevel::Info);
    EXPECT_TRUE(log_enabled(LogLevel::Warn, "kestrune_test"));
    EXPECT_FALSE(log_enabled(LogLevel::Debug, "kestrune_test"));
    log_info("kestrune_dictionary::dictionary", "词典已加载",
             {{"name", "sample"}, {"entries", 42u}, {"mapped", true}, {"score", -1.5}});
    log_debug("kestrune_test", "below the level");
    const auto records = logs->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::Info);
    EXPECT_EQ(records[0].target, "kestrune_dictionary::dictionary");
    EXPECT_EQ(*records[0].field("name"), "sample");
    EXPECT_EQ(*records[0].field("entries"), "42");
    EXPECT_EQ(*records[0].field("mapped"), "true");
    EXPECT_EQ(*records[0].field("score"), "-1.5");
    EXPECT_EQ(records[0].field("missing"), nullptr);
    {
      // The inner capture takes over the sink until its block ends, then the outer one receives
      // events again; an event reaches only the innermost capture.
      ScopedLogCapture inner;
      log_warn("kestrune_test", "inner");
      EXPECT_EQ(inner->with_message("inner").size(), 1u);
    }
    log_warn("kestrune_test", "outer again");
    EXPECT_EQ(logs->with_message("outer again").size(), 1u);
    EXPECT_TRUE(logs->with_message("inner").empty());
  }
  // With the last capture gone no sink is left, so even errors count as disabled.
  EXPECT_FALSE(log_enabled(LogLevel::Error, "kestrune_test"));
}

} // namespace
} // namespace kestrune::base
