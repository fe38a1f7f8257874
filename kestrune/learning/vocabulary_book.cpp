/*
 * Keeps one record per language code and word, with how often the word was seen, committed and
 * used and the dates it was first and last met. Recording and retracting change the records in
 * memory and mark the book dirty; saving writes the whole table if a path is bound. The book also
 * holds level tables per language, which may be built on first request. The summary joins the two,
 * walking one language's records and sorting them into the levels of its table.
 */
#include "kestrune/learning/vocabulary_book.h"

#include <algorithm>

#include "kestrune/base/file_io.h"
#include "kestrune/base/lines.h"
#include "kestrune/base/log.h"
#include "kestrune/base/path.h"
#include "kestrune/base/text.h"
#include "kestrune/learning/internal/record_text.h"

namespace kestrune::learning {
namespace {

constexpr std::string_view kTarget = "kestrune_learning::vocabulary_book";

// The book keeps the gloss text as given, blanks included, but a word that would break its
// tab-separated line, or no word at all, is not recorded.
bool is_storable_word(std::string_view word) {
  return !word.empty() && word.find_first_of("\t\r\n") == std::string_view::npos;
}

// The fields are language code, word, three counts and two dates; further fields are ignored. A
// count or date that does not parse rejects the whole row.
std::optional<std::pair<VocabularyKey, VocabularyRecord>> read_entry(std::string_view line) {
  const auto fields = internal::split_tabs(line);
  if (fields.size() < 7 || fields[0].empty()) {
    return std::nullopt;
  }
  const auto times_seen = base::parse_u32(fields[2]);
  const auto commits = base::parse_u32(fields[3]);
  const auto uses = base::parse_u32(fields[4]);
  const auto first_seen = parse_calendar_date(fields[5]);
  const auto last_seen = parse_calendar_date(fields[6]);
  if (!times_seen || !commits || !uses || !first_seen || !last_seen) {
    return std::nullopt;
  }
  return std::pair{VocabularyKey{std::string(fields[0]), std::string(fields[1])},
                   VocabularyRecord{.times_seen = *times_seen,
                                    .commits = *commits,
                                    .uses = *uses,
                                    .first_seen = *first_seen,
                                    .last_seen = *last_seen}};
}

} // namespace

VocabularyEntries parse_vocabulary_tsv(std::string_view text) {
  VocabularyEntries entries;
  for (const base::Line& line : base::Lines(text)) {
    if (line.text.empty() || line.text.front() == '#') {
      continue;
    }
    auto entry = read_entry(line.text);
    if (!entry) {
      base::log_warn(kTarget, "词汇记录有坏行，跳过", {{"line", line.number}});
      continue;
    }
    // When a language and word appear twice, the later row replaces the earlier one; their counts
    // are not added.
    entries.insert_or_assign(std::move(entry->first), entry->second);
  }
  return entries;
}

std::string vocabulary_tsv_text(const VocabularyEntries& entries) {
  std::string text(kVocabularyHeader);
  text += '\n';
  // The columns follow the positions read_entry reads, so a new one can only go at the end unless
  // both change.
  for (const auto& [key, record] : entries) {
    text.append(key.first).append("\t").append(key.second);
    for (const std::uint32_t count : {record.times_seen, record.commits, record.uses}) {
      text.append("\t").append(std::to_string(count));
    }
    text.append("\t").append(to_string(record.first_seen));
    text.append("\t").append(to_string(record.last_seen)).append("\n");
  }
  return text;
}

std::expected<void, std::error_code> write_vocabulary_tsv(const std::filesystem::path& path,
                                                          const VocabularyEntries& entries) {
  return base::write_file_atomically(path, vocabulary_tsv_text(entries));
}

VocabularyBook open_vocabulary_book(const std::filesystem::path& path, const base::Clock& clock) {
  VocabularyBook book(clock);
  auto text = base::read_text_if_exists(path);
  if (!text) {
    base::log_warn(kTarget, "词汇记录读不了，本次只在内存里记",
                   {{"path", base::path_to_utf8(path)}, {"error", text.error().message()}});
    // This book has no path, so save() does nothing and the unreadable file stays as it is.
    return book;
  }
  if (*text) {
    book.entries_ = parse_vocabulary_tsv(**text);
  }
  // Also set when the file does not exist, so the first save with changes creates it.
  book.path_ = path;
  return book;
}

namespace {

// `table`, or a table for `build` to make, as the level table of `language`.
void set_level_table(std::vector<std::pair<core::Language, translate::LevelTable>>& tables,
                     std::vector<LevelTableBuilder>& builders, core::Language language,
                     translate::LevelTable table, LevelTableBuilder build) {
  // The two vectors run in parallel: builders[i] belongs to tables[i]. An old entry has to leave
  // both at the same index, or a lookup would run another language's builder. Removing it here
  // also keeps at most one table per language, so the loop can stop at the first match.
  for (std::size_t i = 0; i < tables.size(); ++i) {
    if (tables[i].first == language) {
      tables.erase(tables.begin() + static_cast<std::ptrdiff_t>(i));
      builders.erase(builders.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  // The new entry goes to the end of both vectors, so replacing a table changes the order: setting
  // A, B and then A again leaves B, A.
  tables.emplace_back(language, std::move(table));
  builders.push_back(std::move(build));
}

} // namespace

VocabularyBook vocabulary_with_level_table(VocabularyBook book, core::Language language,
                                           translate::LevelTable table) {
  // An empty builder marks the table as complete, and level_table() returns it as it stands.
  set_level_table(book.level_tables_, book.level_table_builders_, language, std::move(table),
                  nullptr);
  return book;
}

VocabularyBook vocabulary_with_deferred_level_table(VocabularyBook book, core::Language language,
                                                    LevelTableBuilder build) {
  // The empty table only holds the place until level_table() runs the builder.
  set_level_table(book.level_tables_, book.level_table_builders_, language, {}, std::move(build));
  return book;
}

const std::vector<std::pair<core::Language, translate::LevelTable>>&
VocabularyBook::level_tables() const {
  // Runs each builder still pending, so the caller never gets a placeholder table in the list.
  for (std::size_t i = 0; i < level_tables_.size(); ++i) {
    (void)level_table(level_tables_[i].first);
  }
  return level_tables_;
}

// Builds a deferred table at its first request and returns null for a language without one.
// Although const, that first call writes to both vectors. The pointer refers into the book's own
// vector, so it must not be kept after the level tables are set again.
const translate::LevelTable* VocabularyBook::level_table(core::Language language) const {
  for (std::size_t i = 0; i < level_tables_.size(); ++i) {
    if (level_tables_[i].first != language) {
      continue;
    }
    if (LevelTableBuilder& build = level_table_builders_[i]) {
      level_tables_[i].second = build();
      // Cleared only after the table is stored: a builder that throws stays in place and runs
      // again at the next request, while one that succeeded does not run twice.
      build = nullptr;
    }
    return &level_tables_[i].second;
  }
  return nullptr;
}

// Finds or creates the record and marks the book dirty at once, so callers check the word first
// and then raise a count. A new record has its counts at their defaults.
VocabularyRecord& VocabularyBook::vocabulary_entry(core::Language language, std::string_view word,
                                                   const CalendarDate& date) {
  dirty_ = true;
  // Searching with a pair of views avoids building strings; they are made only when a new word is
  // inserted.
  const std::pair<std::string_view, std::string_view> key(language_code(language), word);
  if (const auto found = entries_.find(key); found != entries_.end()) {
    // first_seen stays as it was, since the summary uses it to tell new words. A word met on the
    // 1st and the 9th keeps the 1st as first and gets the 9th as last.
    found->second.last_seen = date;
    return found->second;
  }
  return entries_
      .emplace(VocabularyKey(key.first, key.second),
               VocabularyRecord{.first_seen = date, .last_seen = date})
      .first->second;
}

std::uint32_t VocabularyBook::times_seen(core::Language language, std::string_view word) const {
  const auto found =
      entries_.find(std::pair<std::string_view, std::string_view>(language_code(language), word));
  // An unknown word reads as 0 and gets no record.
  return found == entries_.end() ? 0 : found->second.times_seen;
}

void VocabularyBook::record_seen(core::Language language, std::string_view word) {
  // Checked before vocabulary_entry, which would already have created the record and marked the
  // book dirty.
  if (!is_storable_word(word)) {
    return;
  }
  VocabularyRecord& record = vocabulary_entry(language, word, local_today(*clock_));
  record.times_seen = internal::saturating_increment(record.times_seen);
}

// Raises commits each time and uses only when `used` is true; times_seen is left alone, so a word
// can have commits without having been seen. retract_committed needs the same `used` value to undo
// the call exactly.
void VocabularyBook::record_committed(core::Language language, std::string_view word, bool used) {
  if (!is_storable_word(word)) {
    return;
  }
  VocabularyRecord& record = vocabulary_entry(language, word, local_today(*clock_));
  record.commits = internal::saturating_increment(record.commits);
  if (used) {
    record.uses = internal::saturating_increment(record.uses);
  }
}

void VocabularyBook::retract_seen(core::Language language, std::string_view word) {
  // The test keeps the unsigned count from wrapping below 0.
  retract(language, word,
          [](VocabularyRecord& record) { record.times_seen -= record.times_seen > 0 ? 1 : 0; });
}

void VocabularyBook::retract_committed(core::Language language, std::string_view word, bool used) {
  retract(language, word, [used](VocabularyRecord& record) {
    record.commits -= record.commits > 0 ? 1 : 0;
    // The condition reads as (used && uses > 0), so uses drops only when the commit taken back was
    // a use.
    record.uses -= used && record.uses > 0 ? 1 : 0;
  });
}

// Shared by both retractions: looks up the record, lets `take` lower its counts and drops it once
// all three are 0. An unknown word changes nothing and does not mark the book dirty. The dates are
// not rolled back.
void VocabularyBook::retract(core::Language language, std::string_view word,
                             const std::function<void(VocabularyRecord&)>& take) {
  const auto found =
      entries_.find(std::pair<std::string_view, std::string_view>(language_code(language), word));
  if (found == entries_.end()) {
    return;
  }
  take(found->second);
  // A word met only in the commit taken back was never met.
  const VocabularyRecord& record = found->second;
  // A word seen once and never committed goes from 1 to 0 and is erased; one seen twice stays with
  // 1. Erasing invalidates `found` and `record`, so neither may be used after this block.
  if (record.times_seen == 0 && record.commits == 0 && record.uses == 0) {
    entries_.erase(found);
  }
  dirty_ = true;
}

void VocabularyBook::save() {
  // A failed write below leaves the flag set, so the next save writes the whole table again.
  if (!path_ || !dirty_) {
    return;
  }
  if (auto written = write_vocabulary_tsv(*path_, entries_); !written) {
    base::log_warn(kTarget, "词汇记录保存失败", {{"error", written.error().message()}});
    return;
  }
  dirty_ = false;
}

core::VocabularySummary VocabularyBook::review_list(core::Language language) const {
  return vocabulary_summary(*this, language, local_today(*clock_));
}

core::VocabularySummary vocabulary_summary(const VocabularyBook& book, core::Language language,
                                           const CalendarDate& today) {
  const CalendarDate start = days_before(today, 6);
  // This may run a deferred builder. When the result is null, the level rows stay empty and only
  // the totals are filled.
  const translate::LevelTable* table = book.level_table(language);
  core::VocabularySummary summary;
  if (table) {
    // Rows are made up front in table order, so a level's index is also its row's index, and a
    // level with no met words still appears. level_words is read at the same index and must be as
    // long as levels.
    for (std::size_t i = 0; i < table->levels.size(); ++i) {
      summary.levels.push_back(
          core::LevelSummaryRow{.level = table->levels[i], .level_words = table->level_words[i]});
    }
  }
  const std::string_view code = language_code(language);
  // The entries of one language are adjacent in key order.
  auto entry = book.entries().lower_bound(std::pair<std::string_view, std::string_view>(code, ""));
  // The empty word sorts before all others, so the search above lands on the language's first
  // entry; the loop ends at the first entry with another code.
  for (; entry != book.entries().end() && entry->first.first == code; ++entry) {
    const VocabularyRecord& record = entry->second;
    // Two sightings are not enough, three are. Both flags are kept in variables because the totals
    // and the level row use them.
    const bool familiar = record.times_seen > 2;
    const bool committed = record.commits > 0;
    ++summary.words;
    summary.seen_more_than_twice += familiar ? 1 : 0;
    summary.committed += committed ? 1 : 0;
    summary.used += record.uses > 0 ? 1 : 0;
    // Both ends of the range count, and a word first seen after `today` is not new.
    summary.new_in_last_7_days += start <= record.first_seen && record.first_seen <= today ? 1 : 0;
    if (!table) {
      continue;
    }
    const auto level = translate::level_of_word(*table, entry->first.second);
    // A word without a level counts only in the totals, so the rows can add up to less: with 10
    // words of which 7 have a level, they add up to 7. The bound check keeps the index inside the
    // rows made above.
    if (level && *level < summary.levels.size()) {
      core::LevelSummaryRow& row = summary.levels[*level];
      ++row.words;
      row.seen_more_than_twice += familiar ? 1 : 0;
      row.committed += committed ? 1 : 0;
    }
  }
  return summary;
}

} // namespace kestrune::learning
