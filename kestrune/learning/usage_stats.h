// UsageStats: the engine's UsageSink. It counts, per local calendar day, the Han characters,
// Chinese words, English words and commits of every commit (in a private field too), keeps
// them in usage.tsv in the user folder, and sums them up for the settings program's statistics
// page, which reads the same file with the same code.
//
//   auto usage = learning::load_usage_stats(user_folder / "usage.tsv");
//   core::UsageSnapshot s = usage.snapshot();                   // today, last 7 days, total
//
// A file that exists but cannot be read makes the statistics memory-only for the run, so the
// unreadable file is never overwritten.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "kestrune/base/clock.h"
#include "kestrune/core/engine/components/usage_counts.h"
#include "kestrune/core/engine/components/usage_sink.h"
#include "kestrune/learning/calendar_date.h"

namespace kestrune::learning {

inline constexpr std::string_view kUsageFile = "usage.tsv";
inline constexpr std::string_view kUsageHeader = "# 日期\t汉字\t中文词\t英文词\t上屏次数";

// One entry per day with counts, in date order.
using UsageDays = std::map<CalendarDate, core::UsageCounts>;

class UsageStats final : public core::UsageSink {
public:
  // Empty and memory-only.
  explicit UsageStats(const base::Clock& clock = base::default_clock()) : clock_(&clock) {}

  // Adds the counts to today's entry; four zeros change nothing.
  void add_counts(const core::UsageCounts& counts) override;
  // Subtracts them from the latest day up to today, never below 0; a day left with four zeros
  // goes.
  void remove_counts(const core::UsageCounts& counts) override;
  // Writes usage.tsv when something changed; a failure is logged and retried at the next save.
  void save() override;
  core::UsageSnapshot snapshot() const override;
  // The summary as of `today`.
  core::UsageSnapshot snapshot_at(const CalendarDate& today) const;

  const UsageDays& days() const { return days_; }
  // usage.tsv; none when memory-only.
  const std::optional<std::filesystem::path>& path() const { return path_; }
  bool is_dirty() const { return dirty_; }

private:
  friend UsageStats load_usage_stats(const std::filesystem::path& path, const base::Clock& clock);

  const base::Clock* clock_;
  std::optional<std::filesystem::path> path_;
  UsageDays days_;
  bool dirty_ = false;
};

// Never fails: a missing file gives empty statistics bound to `path`, an unreadable one empty
// memory-only statistics and a warning. `clock` dates the counts and must outlive the result.
UsageStats load_usage_stats(const std::filesystem::path& path,
                            const base::Clock& clock = base::default_clock());

// Lines are date, TAB and four u64 counts (further fields ignored), not trimmed; '#' and empty
// lines skipped; a bad line is skipped with a warning naming it; lines of one date add up.
UsageDays parse_usage_tsv(std::string_view text);

// The header line and one line per day, each ending in LF.
std::string usage_tsv_text(const UsageDays& days);
std::expected<void, std::error_code> write_usage_tsv(const std::filesystem::path& path,
                                                     const UsageDays& days);

} // namespace kestrune::learning
