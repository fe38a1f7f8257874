// VocabularyBook: the engine's VocabularyTracker. It records which gloss words the user met
// beside the candidates and how often: rounds the word was on display at a commit, commits of a
// candidate carrying it, commits of the word itself, and the first and last dates. The engine
// marks a gloss fresh while its word was seen fewer than 3 times; the settings program shows
// the per-language summary, broken down by the word-level tables.
//
//   auto book = learning::open_vocabulary_book(user_folder / "user-vocab.tsv");
//   book = learning::vocabulary_with_level_table(std::move(book), core::Language::English, levels);
//   book = learning::vocabulary_with_deferred_level_table(std::move(book), language, build);
//   core::VocabularySummary s = learning::vocabulary_summary(book, core::Language::English, today);
//
// A file that exists but cannot be read makes the book memory-only for the run.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "kestrune/base/clock.h"
#include "kestrune/core/candidate/language.h"
#include "kestrune/core/engine/components/vocabulary_summary.h"
#include "kestrune/core/engine/components/vocabulary_tracker.h"
#include "kestrune/learning/calendar_date.h"
#include "kestrune/translate/level_table.h"

namespace kestrune::learning {

inline constexpr std::string_view kVocabularyFile = "user-vocab.tsv";
inline constexpr std::string_view kVocabularyHeader =
    "# 语言\t译词\t看到轮次\t上屏次数\t用过次数\t首见\t末见";

struct VocabularyRecord {
  std::uint32_t times_seen = 0; // commits at which the word was among the glosses shown
  std::uint32_t commits = 0;    // commits of a candidate whose gloss holds the word
  std::uint32_t uses = 0;       // commits of the word itself
  CalendarDate first_seen;
  CalendarDate last_seen;

  friend bool operator==(const VocabularyRecord&, const VocabularyRecord&) = default;
};

// (language code, word), ordered by the code's bytes, then the word's; searched without
// allocating.
struct VocabularyKeyLess {
  using is_transparent = void;
  template <class A, class B> bool operator()(const A& a, const B& b) const {
    return std::pair<std::string_view, std::string_view>(a.first, a.second) <
           std::pair<std::string_view, std::string_view>(b.first, b.second);
  }
};
using VocabularyKey = std::pair<std::string, std::string>;
using VocabularyEntries = std::map<VocabularyKey, VocabularyRecord, VocabularyKeyLess>;

using core::language_code;

// Builds a level table that a summary needs for the first time.
using LevelTableBuilder = std::function<translate::LevelTable()>;

class VocabularyBook final : public core::VocabularyTracker {
public:
  // Empty and memory-only.
  explicit VocabularyBook(const base::Clock& clock = base::default_clock()) : clock_(&clock) {}

  std::uint32_t times_seen(core::Language language, std::string_view word) const override;
  void record_seen(core::Language language, std::string_view word) override;
  void record_committed(core::Language language, std::string_view word, bool used) override;
  // One fewer of the counts; an entry left with none goes. The last date is not moved back.
  void retract_seen(core::Language language, std::string_view word) override;
  void retract_committed(core::Language language, std::string_view word, bool used) override;
  // Writes user-vocab.tsv when something was recorded; a failure is logged and retried later.
  void save() override;
  core::VocabularySummary review_list(core::Language language) const override;

  const VocabularyEntries& entries() const { return entries_; }
  // Every table, the deferred ones built now.
  const std::vector<std::pair<core::Language, translate::LevelTable>>& level_tables() const;
  // The table of `language`, built now if it was deferred; none when the book has none.
  const translate::LevelTable* level_table(core::Language language) const;
  const std::optional<std::filesystem::path>& path() const { return path_; }
  bool is_dirty() const { return dirty_; }

private:
  friend VocabularyBook open_vocabulary_book(const std::filesystem::path& path,
                                             const base::Clock& clock);
  friend VocabularyBook vocabulary_with_level_table(VocabularyBook book, core::Language language,
                                                    translate::LevelTable table);
  friend VocabularyBook vocabulary_with_deferred_level_table(VocabularyBook book,
                                                             core::Language language,
                                                             LevelTableBuilder build);
  friend core::VocabularySummary vocabulary_summary(const VocabularyBook& book,
                                                    core::Language language,
                                                    const CalendarDate& today);

  // Marks the book dirty and returns the entry, created for `date` when new, with last_seen set.
  VocabularyRecord& vocabulary_entry(core::Language language, std::string_view word,
                                     const CalendarDate& date);
  void retract(core::Language language, std::string_view word,
               const std::function<void(VocabularyRecord&)>& take);

  const base::Clock* clock_;
  // Tens of thousands of words each, which only the summary reads: a table given as a builder
  // is built when it is first needed, and its builder (kept beside it) is then emptied.
  mutable std::vector<std::pair<core::Language, translate::LevelTable>> level_tables_;
  mutable std::vector<LevelTableBuilder> level_table_builders_;
  std::optional<std::filesystem::path> path_;
  VocabularyEntries entries_;
  bool dirty_ = false;
};

// Never fails: a missing file gives an empty book bound to `path`, an unreadable one an empty
// memory-only book and a warning. `clock` dates the records and must outlive the book.
VocabularyBook open_vocabulary_book(const std::filesystem::path& path,
                                    const base::Clock& clock = base::default_clock());

// The book with `table` as the level table of `language`, replacing one held before.
VocabularyBook vocabulary_with_level_table(VocabularyBook book, core::Language language,
                                           translate::LevelTable table);

// The same with a table that `build` makes when a summary first needs it (or level_tables()
// is called); the caller has made sure that it can be built.
VocabularyBook vocabulary_with_deferred_level_table(VocabularyBook book, core::Language language,
                                                    LevelTableBuilder build);

// The summary of `language` as of `today`.
core::VocabularySummary vocabulary_summary(const VocabularyBook& book, core::Language language,
                                           const CalendarDate& today);

// Lines are code, word, times_seen, commits, uses, first_seen, last_seen (further fields
// ignored), not trimmed; '#' and empty lines skipped; a bad line is skipped with a warning
// naming it; a later line of the same key replaces the earlier one.
VocabularyEntries parse_vocabulary_tsv(std::string_view text);

// The header line and one line per entry in key order, each ending in LF.
std::string vocabulary_tsv_text(const VocabularyEntries& entries);
std::expected<void, std::error_code> write_vocabulary_tsv(const std::filesystem::path& path,
                                                          const VocabularyEntries& entries);

} // namespace kestrune::learning
