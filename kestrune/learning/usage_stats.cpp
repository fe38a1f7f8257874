/*
 * Counts Han characters, words and commits per local calendar day in a map ordered by date, and
 * turns that map into tab-separated text and back. Loading fills the map and then binds the path;
 * adding and removing counts change only memory and set a dirty flag; saving rewrites the whole
 * file if a path is bound and the flag is set. Summaries are computed from the map on each call,
 * so they include changes not yet saved.
 */
#include "kestrune/learning/usage_stats.h"

#include <algorithm>
#include <limits>

#include "kestrune/base/file_io.h"
#include "kestrune/base/lines.h"
#include "kestrune/base/log.h"
#include "kestrune/base/path.h"
#include "kestrune/base/text.h"
#include "kestrune/learning/internal/record_text.h"

namespace kestrune::learning {
namespace {

constexpr std::string_view kTarget = "kestrune_learning::usage_stats";

using internal::saturating_add;

void add_to(core::UsageCounts& sum, const core::UsageCounts& counts) {
  sum.hanzi = saturating_add(sum.hanzi, counts.hanzi);
  sum.zh_words = saturating_add(sum.zh_words, counts.zh_words);
  sum.en_words = saturating_add(sum.en_words, counts.en_words);
  sum.commits = saturating_add(sum.commits, counts.commits);
}

// One field that does not parse rejects the whole line, so a day never enters the table with only
// part of its counts.
std::optional<std::pair<CalendarDate, core::UsageCounts>> read_day(std::string_view line) {
  const auto fields = internal::split_tabs(line);
  if (fields.size() < 5) {
    return std::nullopt;
  }
  const auto date = parse_calendar_date(fields[0]);
  const auto hanzi = base::parse_u64(fields[1]);
  const auto zh_words = base::parse_u64(fields[2]);
  const auto en_words = base::parse_u64(fields[3]);
  const auto commits = base::parse_u64(fields[4]);
  if (!date || !hanzi || !zh_words || !en_words || !commits) {
    return std::nullopt;
  }
  return std::pair{*date, core::UsageCounts{.hanzi = *hanzi,
                                            .zh_words = *zh_words,
                                            .en_words = *en_words,
                                            .commits = *commits}};
}

void take_from(core::UsageCounts& sum, const core::UsageCounts& counts) {
  // The counts are unsigned, so a plain 2 - 3 would wrap to a huge number; here it gives 0. Each
  // field is clamped on its own.
  const auto less = [](std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; };
  sum.hanzi = less(sum.hanzi, counts.hanzi);
  sum.zh_words = less(sum.zh_words, counts.zh_words);
  sum.en_words = less(sum.en_words, counts.en_words);
  sum.commits = less(sum.commits, counts.commits);
}

} // namespace

UsageDays parse_usage_tsv(std::string_view text) {
  UsageDays days;
  for (const base::Line& line : base::Lines(text)) {
    if (line.text.empty() || line.text.front() == '#') {
      continue;
    }
    const auto day = read_day(line.text);
    if (!day) {
      base::log_warn(kTarget, "输入统计有坏行，跳过", {{"line", line.number}});
      continue;
    }
    add_to(days[day->first], day->second);
  }
  return days;
}

std::string usage_tsv_text(const UsageDays& days) {
  std::string text(kUsageHeader);
  text += '\n';
  for (const auto& [date, counts] : days) {
    text += to_string(date);
    // read_day finds the counts by position, so this order and its field indexes have to change
    // together.
    for (const std::uint64_t count :
         {counts.hanzi, counts.zh_words, counts.en_words, counts.commits}) {
      text += '\t';
      text += std::to_string(count);
    }
    text += '\n';
  }
  return text;
}

std::expected<void, std::error_code> write_usage_tsv(const std::filesystem::path& path,
                                                     const UsageDays& days) {
  return base::write_file_atomically(path, usage_tsv_text(days));
}

UsageStats load_usage_stats(const std::filesystem::path& path, const base::Clock& clock) {
  UsageStats stats(clock);
  auto text = base::read_text_if_exists(path);
  if (!text) {
    base::log_warn(kTarget, "输入统计读不了，本次只在内存里数",
                   {{"path", base::path_to_utf8(path)}, {"error", text.error().message()}});
    return stats;
  }
  // The result has two layers: a read error has returned above, and an empty inner value means
  // there is no file, which leaves the days empty.
  if (*text) {
    stats.days_ = parse_usage_tsv(**text);
  }
  // Bound only after a successful read. The early return above leaves the path unset, which turns
  // save() into a no-op.
  stats.path_ = path;
  return stats;
}

void UsageStats::add_counts(const core::UsageCounts& counts) {
  // Must come before the lookup below: operator[] would create an empty day, which snapshot()
  // would count in its number of days.
  if (counts == core::UsageCounts{}) {
    return;
  }
  add_to(days_[local_today(*clock_)], counts);
  dirty_ = true;
}

void UsageStats::remove_counts(const core::UsageCounts& counts) {
  if (counts == core::UsageCounts{}) {
    return;
  }
  // Finds the first day after today, so one step back is the latest day not after it. With entries
  // for the 1st, 3rd and 9th and today the 5th, this finds the 9th and the step gives the 3rd. At
  // begin() there is no such day to step back to.
  auto day = days_.upper_bound(local_today(*clock_));
  if (day == days_.begin()) {
    return;
  }
  --day;
  // What exceeds this day's counts is dropped, not carried over to an earlier day.
  take_from(day->second, counts);
  if (day->second == core::UsageCounts{}) {
    days_.erase(day);
  }
  dirty_ = true;
}

void UsageStats::save() {
  if (!path_ || !dirty_) {
    return;
  }
  if (auto written = write_usage_tsv(*path_, days_); !written) {
    base::log_warn(kTarget, "输入统计保存失败", {{"error", written.error().message()}});
    return;
  }
  dirty_ = false;
}

core::UsageSnapshot UsageStats::snapshot() const {
  return snapshot_at(local_today(*clock_));
}

core::UsageSnapshot UsageStats::snapshot_at(const CalendarDate& today) const {
  // Six days back plus today make seven: for the 10th the range is the 4th to the 10th, both
  // included.
  const CalendarDate start = days_before(today, 6);
  core::UsageSnapshot snapshot;
  for (const auto& [date, counts] : days_) {
    add_to(snapshot.total, counts);
    // An entry dated after `today` counts in the total but not here.
    if (start <= date && date <= today) {
      add_to(snapshot.last_7_days, counts);
    }
    if (date == today) {
      snapshot.today = counts;
    }
  }
  if (!days_.empty()) {
    snapshot.first_date = to_string(days_.begin()->first);
  }
  // Clamped before the cast, which would otherwise wrap a larger size to a small number.
  snapshot.days = static_cast<std::uint32_t>(
      std::min<std::size_t>(days_.size(), std::numeric_limits<std::uint32_t>::max()));
  return snapshot;
}

} // namespace kestrune::learning
