/*
 * Checks the daily counts of typed text from the moment they are added to the file they end in.
 * The tests load statistics from a temporary folder, change them with add_counts or remove_counts,
 * and compare days(), the dirty flag and the bytes left by save(). The clock's local date picks
 * the day that new counts go to and ends the seven-day window of snapshot(). A load that finds no
 * file keeps its path for a later save, while one that cannot read what is there drops the path
 * and counts in memory.
 */
#include "kestrune/learning/usage_stats.h"

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrune/base/log.h"
#include "tests/learning/learning_test_support.h"
#include "tests/support/temp_dir.h"

namespace kestrune::learning {
namespace {

using kestrune::testing::read_all;
using kestrune::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::kBeijing;
using testing::kDec14;
using testing::local_moment;
using ::testing::Pair;

// The arguments stand in the order of the file's columns after the date.
core::UsageCounts counts(std::uint64_t hanzi, std::uint64_t zh, std::uint64_t en,
                         std::uint64_t commits) {
  return core::UsageCounts{.hanzi = hanzi, .zh_words = zh, .en_words = en, .commits = commits};
}

std::string header() {
  return std::string(kUsageHeader) + "\n";
}

// In Beijing 23:59:59 is 15:59:59 UTC, so the step of one second changes the local date and leaves
// the UTC date at the 14th. Counts filed by UTC would all land on one day.
TEST(UsageStats, CountsGoToTheLocalDayOfEachCommit) {
  TempDir dir;
  base::FakeClock clock(local_moment(2026, 12, 14, 23, 59, 59, kBeijing), kBeijing);
  UsageStats stats = load_usage_stats(dir / "usage.tsv", clock);
  // A commit that counts nothing must not create a day or cause a write.
  stats.add_counts(counts(0, 0, 0, 0));
  EXPECT_THAT(stats.days(), IsEmpty());
  EXPECT_FALSE(stats.is_dirty());

  stats.add_counts(counts(2, 1, 0, 1));
  stats.add_counts(counts(3, 1, 1, 1));
  clock.advance(std::chrono::seconds(1)); // local midnight
  stats.add_counts(counts(1, 1, 0, 1));
  EXPECT_THAT(stats.days(), ElementsAre(Pair(kDec14, counts(5, 2, 1, 2)),
                                        Pair(CalendarDate{2026, 12, 15}, counts(1, 1, 0, 1))));
  EXPECT_TRUE(stats.is_dirty());

  stats.save();
  EXPECT_FALSE(stats.is_dirty());
  EXPECT_EQ(read_all(dir / "usage.tsv"), header() + "2026-12-14\t5\t2\t1\t2\n"
                                                    "2026-12-15\t1\t1\t0\t1\n");
  // The literal pins the header itself; header() is built from the same constant and would follow
  // a change of it unnoticed.
  EXPECT_EQ(kUsageHeader, "# 日期\t汉字\t中文词\t英文词\t上屏次数");
}

TEST(UsageStats, CountsTakenBackLeaveTheLatestDayAndNeverGoBelowZero) {
  TempDir dir;
  base::FakeClock clock(local_moment(2026, 12, 14, 23, 59, 59, kBeijing), kBeijing);
  UsageStats stats = load_usage_stats(dir / "usage.tsv", clock);
  stats.add_counts(counts(5, 2, 1, 2));
  stats.save();
  // Erased after midnight: the counts come off the day they went to.
  clock.advance(std::chrono::seconds(1));
  stats.remove_counts(counts(2, 1, 0, 1));
  EXPECT_THAT(stats.days(), ElementsAre(Pair(kDec14, counts(3, 1, 1, 1))));
  EXPECT_TRUE(stats.is_dirty());

  // More than the day holds takes it to nothing, and a day of nothing is not kept.
  stats.remove_counts(counts(9, 1, 0, 1));
  // Each counter stops at zero by itself: 3 - 9 gives 0, not a wrapped unsigned value, and the one
  // English word left keeps the day alive.
  EXPECT_THAT(stats.days(), ElementsAre(Pair(kDec14, counts(0, 0, 1, 0))));
  stats.remove_counts(counts(0, 0, 1, 0));
  EXPECT_THAT(stats.days(), IsEmpty());
  stats.remove_counts(counts(1, 1, 0, 1));
  EXPECT_THAT(stats.days(), IsEmpty());
  stats.save();
  EXPECT_EQ(read_all(dir / "usage.tsv"), header());
}

TEST(UsageStats, ParsesGoodLinesAndWarnsOfBadOnes) {
  base::ScopedLogCapture logs;
  const UsageDays days = parse_usage_tsv("# 日期\t汉字\t中文词\t英文词\t上屏次数\n"
                                         "2026-12-14\t352\t120\t7\t95\n"
                                         "2026-12-14\t+1\t0\t0\t1\textra\r\n"
                                         "2026-12-13\t 5\t0\t0\t1\n"
                                         "2026-12-13\t-1\t0\t0\t1\n"
                                         "2026-12-13\t18446744073709551616\t0\t0\t1\n"
                                         "2026-12-13\t1\t0\t0\n"
                                         "2026-02-30\t1\t0\t0\t1\n"
                                         " 2026-12-12\t1\t0\t0\t1\n"
                                         "\n"
                                         "2026-12-01\t18446744073709551615\t0\t0\t1");
  EXPECT_THAT(days,
              ElementsAre(Pair(CalendarDate{2026, 12, 1}, counts(18446744073709551615ull, 0, 0, 1)),
                          Pair(kDec14, counts(353, 120, 7, 96))));
  std::vector<std::string> lines;
  for (const auto& record : logs->with_message("输入统计有坏行，跳过")) {
    EXPECT_EQ(record.target, "kestrune_learning::usage_stats");
    lines.push_back(*record.field("line"));
  }
  EXPECT_THAT(lines, ElementsAre("4", "5", "6", "7", "8", "9"));
}

// Loading adds the two lines together but does not mark the result dirty, so the first save leaves
// the file byte for byte. Once a count is added the merged day is written: 1 + 2 + 1 hanzi and 1 +
// 1 + 1 commits.
TEST(UsageStats, TwoLinesOfOneDateAreWrittenBackAsOne) {
  TempDir dir;
  dir.write("usage.tsv", "2026-12-14\t1\t1\t0\t1\n2026-12-14\t2\t0\t1\t1\n");
  base::FakeClock clock(local_moment(2026, 12, 14, 12, 0, 0, 0), 0);
  UsageStats stats = load_usage_stats(dir / "usage.tsv", clock);
  EXPECT_FALSE(stats.is_dirty());
  stats.save();
  EXPECT_EQ(read_all(dir / "usage.tsv"), "2026-12-14\t1\t1\t0\t1\n2026-12-14\t2\t0\t1\t1\n");
  stats.add_counts(counts(1, 0, 0, 1));
  stats.save();
  EXPECT_EQ(read_all(dir / "usage.tsv"), header() + "2026-12-14\t4\t1\t1\t3\n");
}

TEST(UsageStats, SnapshotSumsTodayTheLastSevenDaysAndEverything) {
  TempDir dir;
  dir.write("usage.tsv", "2026-12-07\t1\t0\t0\t1\n"
                         "2026-12-08\t10\t0\t0\t1\n"
                         "2026-12-14\t100\t5\t2\t3\n"
                         "2026-12-20\t1000\t0\t0\t1\n");
  base::FakeClock clock(local_moment(2026, 12, 14, 9, 0, 0, kBeijing), kBeijing);
  const UsageStats stats = load_usage_stats(dir / "usage.tsv", clock);
  const core::UsageSnapshot snapshot = stats.snapshot();
  EXPECT_EQ(snapshot.first_date, std::optional<std::string>("2026-12-07"));
  EXPECT_EQ(snapshot.today, counts(100, 5, 2, 3));
  // The window is the 8th to the 14th, both included: 10 + 100. The 7th is one day too early and
  // the 20th lies ahead, yet both are in the total and the day count.
  EXPECT_EQ(snapshot.last_7_days, counts(110, 5, 2, 4));
  EXPECT_EQ(snapshot.total, counts(1111, 5, 2, 6));
  EXPECT_EQ(snapshot.days, 4u);
  EXPECT_EQ(stats.snapshot_at(CalendarDate{2026, 12, 21}).last_7_days, counts(1000, 0, 0, 1));
}

TEST(UsageStats, EmptyOrAbsentFileGivesAnEmptySnapshot) {
  TempDir dir;
  dir.write("empty.tsv", "");
  for (const char* name : {"empty.tsv", "absent.tsv"}) {
    const UsageStats stats = load_usage_stats(dir / name);
    EXPECT_EQ(stats.snapshot(), core::UsageSnapshot{}) << name;
    // The path is kept even if no file was there, which lets a later save create it.
    EXPECT_EQ(stats.path(), std::optional(dir / name));
  }
}

TEST(UsageStats, AnUnreadableFileMakesTheStatisticsMemoryOnly) {
  TempDir dir;
  std::filesystem::create_directory(dir / "usage.tsv");
  base::ScopedLogCapture logs;
  UsageStats stats = load_usage_stats(dir / "usage.tsv");
  const auto warnings = logs->with_message("输入统计读不了，本次只在内存里数");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].field("error"), nullptr);
  EXPECT_EQ(stats.path(), std::nullopt);
  stats.add_counts(counts(1, 1, 0, 1));
  stats.save();
  EXPECT_EQ(stats.snapshot().total, counts(1, 1, 0, 1));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "usage.tsv"));
  EXPECT_THAT(testing::file_names(dir.path()), ElementsAre("usage.tsv"));
}

TEST(UsageStats, AFailedSaveWarnsAndTriesAgainNextTime) {
  TempDir dir;
  UsageStats stats = load_usage_stats(dir / "gone" / "usage.tsv");
  stats.add_counts(counts(1, 1, 0, 1));
  base::ScopedLogCapture logs;
  stats.save();
  ASSERT_EQ(logs->with_message("输入统计保存失败").size(), 1u);
  EXPECT_TRUE(stats.is_dirty());
  std::filesystem::create_directory(dir / "gone");
  // Nothing was added in between: the flag left set by the failed save is what makes this one
  // write.
  stats.save();
  EXPECT_FALSE(stats.is_dirty());
  EXPECT_TRUE(std::filesystem::exists(dir / "gone" / "usage.tsv"));
}

} // namespace
} // namespace kestrune::learning
