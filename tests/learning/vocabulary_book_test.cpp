/*
 * Checks the record of foreign words a user has met: how often each was seen, committed and used,
 * and its first and last dates. Entries are keyed by language and word, are changed by record_seen
 * and record_committed, and go through save() to a tab-separated file that open_vocabulary_book
 * reads back. Level tables are attached by functions that take the book by value and return it, so
 * a test moves the book through them. Summaries then join the entries with the table of one
 * language, relative to a given day or to the clock's.
 */
#include "kestrune/learning/vocabulary_book.h"

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrune/base/log.h"
#include "tests/learning/learning_test_support.h"
#include "tests/support/temp_dir.h"

namespace kestrune::learning {
namespace {

using core::Language;
using kestrune::testing::read_all;
using kestrune::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::kDec14;
using testing::local_moment;
using ::testing::Pair;

// A failed parse is recorded as a failure and gives an empty table, so the test goes on instead of
// reading a value that is not there.
translate::LevelTable level_table(std::string_view text) {
  auto table = translate::parse_level_table(text);
  EXPECT_TRUE(table.has_value());
  return table.value_or(translate::LevelTable{});
}

VocabularyRecord record(std::uint32_t seen, std::uint32_t commits, std::uint32_t uses,
                        CalendarDate first, CalendarDate last) {
  return VocabularyRecord{
      .times_seen = seen, .commits = commits, .uses = uses, .first_seen = first, .last_seen = last};
}

TEST(VocabularyBook, RecordsRoundsCommitsAndUsesWithTheirDates) {
  TempDir dir;
  base::FakeClock clock(local_moment(2026, 12, 1, 10, 0, 0, 0), 0);
  VocabularyBook book = open_vocabulary_book(dir / "user-vocab.tsv", clock);
  EXPECT_EQ(book.times_seen(Language::English, "apple"), 0u);
  EXPECT_FALSE(book.is_dirty());

  for (int i = 0; i < 3; ++i) {
    book.record_seen(Language::English, "apple");
  }
  EXPECT_EQ(book.times_seen(Language::English, "apple"), 3u);
  EXPECT_EQ(book.times_seen(Language::Japanese, "apple"), 0u);
  // Thirteen days on from 1 December is the 14th: the last date moves there, the first stays.
  clock.advance(std::chrono::hours(24 * 13));
  book.record_committed(Language::English, "apple", false);
  // The flag adds to the uses as well as the commits: two commits of apple, one of them with the
  // flag, give 2 and 1.
  book.record_committed(Language::English, "apple", true);
  // A word committed without ever being seen starts with no rounds, and the commit sets both
  // dates.
  book.record_committed(Language::Japanese, "りんご", false);
  EXPECT_THAT(book.entries(),
              ElementsAre(Pair(VocabularyKey("en", "apple"),
                               record(3, 2, 1, CalendarDate{2026, 12, 1}, kDec14)),
                          Pair(VocabularyKey("ja", "りんご"), record(0, 1, 0, kDec14, kDec14))));
  EXPECT_TRUE(book.is_dirty());
  book.save();
  EXPECT_FALSE(book.is_dirty());
  EXPECT_EQ(read_all(dir / "user-vocab.tsv"),
            "# 语言\t译词\t看到轮次\t上屏次数\t用过次数\t首见\t末见\n"
            "en\tapple\t3\t2\t1\t2026-12-01\t2026-12-14\n"
            "ja\tりんご\t0\t1\t0\t2026-12-14\t2026-12-14\n");
  // Asking never marks the book.
  (void)book.times_seen(Language::English, "apple");
  EXPECT_FALSE(book.is_dirty());
}

// The file keeps one entry to a line with TABs between fields, so a TAB, line feed or carriage
// return in a word would split it. Such a word, or an empty one, is dropped without marking the
// book.
TEST(VocabularyBook, WordsThatWouldBreakTheirLineAreNotRecorded) {
  VocabularyBook book;
  book.record_seen(Language::English, "");
  book.record_seen(Language::English, "a\tb");
  book.record_committed(Language::English, "a\nb", true);
  book.record_committed(Language::English, "a\rb", true);
  EXPECT_THAT(book.entries(), IsEmpty());
  EXPECT_FALSE(book.is_dirty());
  // A word with blanks reads back as written, so it is kept.
  book.record_seen(Language::English, " ice cream ");
  EXPECT_EQ(book.times_seen(Language::English, " ice cream "), 1u);
}

TEST(VocabularyBook, ParsesGoodLinesAndWarnsOfBadOnes) {
  base::ScopedLogCapture logs;
  const VocabularyEntries entries =
      parse_vocabulary_tsv("# 语言\t译词\t看到轮次\t上屏次数\t用过次数\t首见\t末见\n"
                           "en\tapple\t4\t1\t0\t2026-12-01\t2026-12-14\textra\n"
                           "en\tpear\t4\t1\t0\t2026-12-01\n"
                           "\tpear\t4\t1\t0\t2026-12-01\t2026-12-14\n"
                           "en\tpear\t4.0\t1\t0\t2026-12-01\t2026-12-14\n"
                           "en\t\t1\t0\t0\t2026-12-02\t2026-12-02\r\n"
                           "en\tapple\t+9\t2\t1\t2026-12-03\t2026-12-15\n"
                           "ja\tpear\t1\t1\t1\t2026-12-01\t2026-13-01\n");
  // Of two lines for one key the later replaces the earlier whole, dates included: apple ends with
  // 9 and 3 December, not with 4 + 9 and 1 December.
  EXPECT_THAT(
      entries,
      ElementsAre(Pair(VocabularyKey("en", ""),
                       record(1, 0, 0, CalendarDate{2026, 12, 2}, CalendarDate{2026, 12, 2})),
                  Pair(VocabularyKey("en", "apple"),
                       record(9, 2, 1, CalendarDate{2026, 12, 3}, CalendarDate{2026, 12, 15}))));
  std::vector<std::string> lines;
  for (const auto& event : logs->with_message("词汇记录有坏行，跳过")) {
    EXPECT_EQ(event.target, "kestrune_learning::vocabulary_book");
    lines.push_back(*event.field("line"));
  }
  EXPECT_THAT(lines, ElementsAre("3", "4", "5", "8"));
}

TEST(VocabularyBook, FileRoundTrips) {
  TempDir dir;
  dir.write("user-vocab.tsv", "en\tApple\t4\t1\t0\t2026-12-01\t2026-12-14\n"
                              "en\t\t1\t0\t0\t2026-12-02\t2026-12-02\n"
                              "zh\t苹果\t1\t0\t0\t2026-12-02\t2026-12-03\n");
  VocabularyBook book = open_vocabulary_book(dir / "user-vocab.tsv");
  const VocabularyEntries loaded = book.entries();
  book.record_seen(Language::English, "Apple");
  book.save();
  VocabularyBook again = open_vocabulary_book(dir / "user-vocab.tsv");
  // Compared with the book in memory rather than with fixed text, since no clock is given and the
  // day of the new record is not the test's to choose.
  EXPECT_EQ(again.entries(), book.entries());
  // Recording Apple must find the entry already there; a key folded to lower case would add a
  // fourth.
  EXPECT_EQ(again.entries().size(), loaded.size());
}

TEST(VocabularyBook, ASaveWithoutRecordsLeavesTheFileAlone) {
  TempDir dir;
  dir.write("user-vocab.tsv", "en\tapple\t4\t1\t0\t2026-12-01\t2026-12-14\n");
  VocabularyBook book = open_vocabulary_book(dir / "user-vocab.tsv");
  book.save();
  // The file has no header and a real write puts one in, so a rewrite would show here.
  EXPECT_EQ(read_all(dir / "user-vocab.tsv"), "en\tapple\t4\t1\t0\t2026-12-01\t2026-12-14\n");
}

TEST(VocabularyBook, AnUnreadableFileMakesTheBookMemoryOnly) {
  TempDir dir;
  std::filesystem::create_directory(dir / "user-vocab.tsv");
  base::ScopedLogCapture logs;
  VocabularyBook book = open_vocabulary_book(dir / "user-vocab.tsv");
  EXPECT_EQ(logs->with_message("词汇记录读不了，本次只在内存里记").size(), 1u);
  EXPECT_EQ(book.path(), std::nullopt);
  book.record_seen(Language::English, "apple");
  book.save();
  EXPECT_TRUE(std::filesystem::is_directory(dir / "user-vocab.tsv"));
  EXPECT_EQ(book.times_seen(Language::English, "apple"), 1u);
}

TEST(VocabularyBook, AFailedSaveWarnsAndStaysDirty) {
  TempDir dir;
  // A missing folder counts as an absent file, so the book keeps its path and fails only when it
  // saves.
  VocabularyBook book = open_vocabulary_book(dir / "gone" / "user-vocab.tsv");
  book.record_seen(Language::English, "apple");
  base::ScopedLogCapture logs;
  book.save();
  ASSERT_EQ(logs->with_message("词汇记录保存失败").size(), 1u);
  EXPECT_TRUE(book.is_dirty());
}

TEST(VocabularyBook, SummaryCountsTheLanguageAndBreaksItDownByLevel) {
  TempDir dir;
  dir.write("user-vocab.tsv", "en\tApple\t3\t1\t0\t2026-12-08\t2026-12-14\n"
                              "en\tapple\t1\t0\t1\t2026-12-07\t2026-12-14\n"
                              "en\tbook\t5\t0\t0\t2026-11-01\t2026-12-14\n"
                              "en\tzyzzyva\t0\t2\t0\t2026-12-14\t2026-12-14\n"
                              "en\tlater\t0\t0\t0\t2026-12-15\t2026-12-15\n"
                              "ja\t静かな\t3\t1\t1\t2026-12-10\t2026-12-10\n"
                              "zh\t苹果\t9\t9\t9\t2026-12-10\t2026-12-10\n");
  VocabularyBook book = open_vocabulary_book(dir / "user-vocab.tsv");
  book = vocabulary_with_level_table(std::move(book), Language::English,
                                     level_table("# levels\tA1\tA2\tB1\n"
                                                 "apple\tA1\nbanana\tA1\nbook\tA2\n"));

  const core::VocabularySummary english = vocabulary_summary(book, Language::English, kDec14);
  EXPECT_EQ(english.words, 5u);
  EXPECT_EQ(english.seen_more_than_twice, 2u);
  // Totals count entries, not events: Apple and zyzzyva make 2 although their commits add up to 3.
  EXPECT_EQ(english.committed, 2u);
  EXPECT_EQ(english.used, 1u);
  EXPECT_EQ(english.new_in_last_7_days, 2u); // 12-08 and 12-14; 12-07 is a day too early
  // Lookup in the table ignores the capital, so Apple and apple both count under A1 and bring its
  // words to 2, while banana has no entry and shows in level_words alone. The words zyzzyva and
  // later are in no level and appear in the totals only. B1 has no words and still gets its row of
  // zeros.
  EXPECT_THAT(english.levels, ElementsAre(core::LevelSummaryRow{.level = "A1",
                                                                .level_words = 2,
                                                                .words = 2,
                                                                .seen_more_than_twice = 1,
                                                                .committed = 1},
                                          core::LevelSummaryRow{.level = "A2",
                                                                .level_words = 1,
                                                                .words = 1,
                                                                .seen_more_than_twice = 1,
                                                                .committed = 0},
                                          core::LevelSummaryRow{.level = "B1"}));

  // No Japanese table: full totals, no rows.
  const core::VocabularySummary japanese = vocabulary_summary(book, Language::Japanese, kDec14);
  EXPECT_THAT(japanese.levels, IsEmpty());
  EXPECT_EQ(japanese.words, 1u);
  EXPECT_EQ(japanese.used, 1u);

  // A later table of the same language replaces the first.
  book = vocabulary_with_level_table(std::move(book), Language::English,
                                     level_table("# levels\tC2\nbook\tC2\n"));
  ASSERT_EQ(book.level_tables().size(), 1u);
  const auto replaced = vocabulary_summary(book, Language::English, kDec14);
  ASSERT_EQ(replaced.levels.size(), 1u);
  EXPECT_EQ(replaced.levels[0].words, 1u);

  book = vocabulary_with_level_table(std::move(book), Language::Japanese,
                                     level_table("# levels\tN5\n静か\tN5\n"));
  const auto with_japanese = vocabulary_summary(book, Language::Japanese, kDec14);
  ASSERT_EQ(with_japanese.levels.size(), 1u);
  // The entry 静かな is counted under the table's 静か, so a Japanese word need not match its table
  // form to the letter.
  EXPECT_EQ(with_japanese.levels[0].words, 1u);
}

TEST(VocabularyBook, DeferredLevelTableIsBuiltOnceWhenItsLanguageIsFirstSummarised) {
  base::FakeClock clock(local_moment(2026, 12, 14, 10, 0, 0, 0), 0);
  VocabularyBook book(clock);
  book.record_seen(Language::English, "apple");
  book.record_seen(Language::Japanese, "静か");
  constexpr std::string_view kEnglish = "# levels\tA1\tA2\napple\tA1\nbook\tA2\n";
  int english_builds = 0;
  int japanese_builds = 0;
  book = vocabulary_with_deferred_level_table(std::move(book), Language::English, [&] {
    ++english_builds;
    return level_table(kEnglish);
  });
  book = vocabulary_with_deferred_level_table(std::move(book), Language::Japanese, [&] {
    ++japanese_builds;
    return level_table("# levels\tN5\n静か\tN5\n");
  });
  EXPECT_EQ(english_builds, 0);

  // A second book with the same entry, and its table given at once, shows what the deferred one
  // must answer.
  VocabularyBook eager(clock);
  eager.record_seen(Language::English, "apple");
  eager = vocabulary_with_level_table(std::move(eager), Language::English, level_table(kEnglish));
  EXPECT_EQ(book.review_list(Language::English), eager.review_list(Language::English));
  // The repeat must use the table already built, which the count of 1 below proves.
  EXPECT_EQ(book.review_list(Language::English), eager.review_list(Language::English));
  EXPECT_EQ(english_builds, 1);
  EXPECT_EQ(japanese_builds, 0);

  // Asking for every table builds the rest, in the order they were given.
  ASSERT_EQ(book.level_tables().size(), 2u);
  EXPECT_EQ(japanese_builds, 1);
  EXPECT_EQ(book.level_tables()[0].first, Language::English);
  EXPECT_EQ(book.level_tables()[0].second, level_table(kEnglish));
  EXPECT_EQ(book.level_tables()[1].first, Language::Japanese);
  EXPECT_EQ(book.review_list(Language::Japanese).levels.at(0).words, 1u);

  // A table given later replaces a deferred one that was never built.
  book = vocabulary_with_deferred_level_table(std::move(book), Language::English, [&] {
    ++english_builds;
    return level_table("# levels\tC2\n");
  });
  book = vocabulary_with_level_table(std::move(book), Language::English,
                                     level_table("# levels\tB1\napple\tB1\n"));
  // B1 comes from the table given last, and the count still at 1 shows that the C2 builder was
  // dropped unrun.
  EXPECT_EQ(book.review_list(Language::English).levels.at(0).level, "B1");
  EXPECT_EQ(english_builds, 1);
}

TEST(VocabularyBook, ReviewListIsTheSummaryOfToday) {
  // review_list takes the day from the clock, vocabulary_summary from its caller; with the clock
  // at 14 December and no UTC offset both must agree.
  base::FakeClock clock(local_moment(2026, 12, 14, 10, 0, 0, 0), 0);
  VocabularyBook book(clock);
  book.record_seen(Language::English, "apple");
  const core::VocabularySummary summary = book.review_list(Language::English);
  EXPECT_EQ(summary.words, 1u);
  EXPECT_EQ(summary.new_in_last_7_days, 1u);
  EXPECT_EQ(summary, vocabulary_summary(book, Language::English, kDec14));
}

} // namespace
} // namespace kestrune::learning
