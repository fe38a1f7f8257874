// The usage page's number formats with the worked numbers, and the page against usage.tsv and
// user-vocab.tsv fixtures on a fixed date (2026-03-15).
#include "apps/settings/core/usage_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/settings/core/pages.h"
#include "apps/settings/core/usage_page.h"
#include "settings_test_support.h"

namespace kestrune::settings::usage_page_test {
namespace {

using namespace settings_test_support;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(SettingsUsageFormat, GroupsThousands) {
  // Covers both sides of the first separator, 999 and 1,000, and the largest 64-bit value, which
  // must not overflow.
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {18446744073709551615u, "18,446,744,073,709,551,615"},
  };
  for (const auto& [count, text] : cases) {
    EXPECT_EQ(group_thousands(count), text);
  }
}

// Ties, as the value reads in its shortest decimal form, go away from zero.
TEST(SettingsUsageFormat, OneDecimalRoundsTiesAwayFromZero) {
  // As a double, 1.15 lies slightly below 1.15, so rounding the binary value would give 1.1;
  // rounding the shortest decimal text gives 1.2. Whole results drop the decimal, so 9.96 becomes
  // "10", and -0.04 becomes "0" without a sign.
  const std::pair<double, std::string_view> cases[] = {
      {2.5, "2.5"},    {0.44, "0.4"}, {3.0, "3"},    {0.002, "0"},         {10.5, "10.5"},
      {100.0, "100"},  {0.25, "0.3"}, {0.75, "0.8"}, {1.15, "1.2"},        {2.45, "2.5"},
      {0.05, "0.1"},   {0.049, "0"},  {9.96, "10"},  {9999.9999, "10000"}, {3.1998, "3.2"},
      {-0.25, "-0.3"}, {-0.04, "0"},  {1e-300, "0"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(format_one_decimal(value), text) << value;
  }
}

TEST(SettingsUsageFormat, CharacterCountsInCharactersTenThousandsAndHundredMillions) {
  // The count itself chooses the unit, before rounding: 99999999 is 9999.9999 ten-thousands and
  // shows as 10000 of them, not as 1 hundred million. 12500 is 1.25 ten-thousands, a tie that goes
  // up to 1.3.
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "0 字"},
      {9999, "9,999 字"},
      {10000, "1 万字"},
      {15000, "1.5 万字"},
      {12500, "1.3 万字"},
      {8200000, "820 万字"},
      {99999999, "10000 万字"},
      {100000000, "1 亿字"},
      {1250000000, "12.5 亿字"},
  };
  for (const auto& [count, text] : cases) {
    EXPECT_EQ(format_char_count(count), text) << count;
  }
}

TEST(SettingsUsageFormat, BooksAreTheLastNoLongerThanTheCount) {
  // With a first book of 5,000 characters, 15999 still gives 3.1998 of it, while 16000 reaches the
  // next book exactly and gives 1. A count below the first book keeps that book with a ratio under
  // 1, as 2000 / 5000 = 0.4.
  const struct {
    std::uint64_t count;
    std::string_view title;
    double ratio;
  } cases[] = {
      {10, "道德经", 0.002},          {2000, "道德经", 0.4},
      {15999, "道德经", 3.1998},      {16000, "论语", 1},
      {30000, "小王子", 1.2},         {1000000, "平凡的世界", 1},
      {12500000, "平凡的世界", 12.5},
  };
  for (const auto& c : cases) {
    const auto [book, ratio] = reading_equivalent(c.count);
    EXPECT_EQ(book.title, c.title) << c.count;
    EXPECT_DOUBLE_EQ(ratio, c.ratio) << c.count;
  }
}

// Keeps the user's folder apart from the data root with the level tables, so a test can supply
// either one alone.
struct UsageFixture {
  UserFolder user;
  TempDir root;
  Render render;

  UsageFixture() { render.context.data_root = root.path(); }

  void file(const std::filesystem::path& path, std::string_view text) const {
    std::filesystem::create_directories(path.parent_path());
    // A failure here returns from this helper only; the test itself goes on.
    ASSERT_TRUE(base::write_file_atomically(path, text).has_value());
  }
  // The settings are opened anew on each call, so files written in between are seen. An empty
  // config leaves an earlier one in place and does not reset it.
  std::string page(std::string_view config = "") {
    if (!config.empty()) {
      user.write_config(config);
    }
    return dump(usage_page(Settings::open(user.config), render.context));
  }
};

TEST(SettingsUsagePage, CountsTheDaysOfTheWeekAndOfAllTime) {
  UsageFixture f;
  // The week is the seven days ending today, 9 to 15 March, so its Chinese characters are 20 + 100
  // = 120. All rows together give 1000 + 100 + 20 + 100 + 14 = 1,234.
  f.file(f.user.folder / "usage.tsv",
         "# 日期\t汉字\t中文词\t英文词\t上屏次数\n"
         "2026-03-07\t1000\t500\t10\t100\n" // eight days ago: only in the total
         "2026-03-08\t100\t50\t1\t10\n"     // seven days ago: not in the week
         "2026-03-09\t20\t10\t2\t5\n"       // six days ago: in the week
         "2026-03-15\t100\t60\t3\t30\n"     // today
         "2026-03-20\t14\t7\t0\t1\n");      // after today (a clock set back): only in the total
  // The first of the two dates is when a word was first seen: apple and zebra fall within the
  // week, run and quay before it. The Japanese row must not enter the English figures.
  f.file(f.user.folder / "user-vocab.tsv", "en\tapple\t3\t1\t1\t2026-03-10\t2026-03-15\n"
                                           "en\trun\t1\t0\t0\t2026-03-01\t2026-03-14\n"
                                           "en\tzebra\t5\t0\t0\t2026-03-09\t2026-03-09\n"
                                           "en\tquay\t1\t0\t0\t2026-03-08\t2026-03-08\n"
                                           "ja\t猫\t4\t1\t0\t2026-03-12\t2026-03-12\n");
  f.file(f.root / "assets" / "levels" / "levels-en.tsv",
         "# levels\tA1\tA2\nrun\tA1\napple\tA1\nzebra\tA2\ncat\tA2\n");
  // The whole page is compared, so a change in layout also needs a new fixture text.
  EXPECT_EQ(f.page(), settings_fixture("usage.txt"));
}

TEST(SettingsUsagePage, AnEmptyFolderShowsZerosAndTheNotes) {
  UsageFixture f;
  const std::string text = f.page();
  EXPECT_THAT(text, HasSubstr("累计输入 0 字。"));
  EXPECT_THAT(text, HasSubstr("还没有记录，打几个字再来看。"));
  EXPECT_THAT(text, HasSubstr("还没见过译词：打中文时候选右侧的译词就是词汇的来源。"));
  EXPECT_THAT(text, HasSubstr("装了词汇等级表后，这里按 CEFR / JLPT 等级列词汇分布。"));
  EXPECT_THAT(text, HasSubstr("词汇（英语）"));
  // With no records, no text on the page may begin with the digit 1.
  EXPECT_THAT(text, Not(HasSubstr("text=\"1")));
}

TEST(SettingsUsagePage, TheLearningLanguageChoosesTheBookAndTheLevels) {
  UsageFixture f;
  f.file(f.user.folder / "user-vocab.tsv", "en\tapple\t3\t1\t1\t2026-03-10\t2026-03-15\n");
  // Only the Japanese table exists at this point, so the English page further down has none to
  // use.
  f.file(f.root / "assets" / "levels" / "levels-ja.tsv", "# levels\tN5\tN4\n猫\tN5\n");
  // Japanese: only the Japanese words count; its level table gives the rows.
  std::string text = f.page("[general]\nlearning_language = \"ja\"\n");
  EXPECT_THAT(text, HasSubstr("词汇（日语）"));
  EXPECT_THAT(text, HasSubstr("还没见过译词"));
  EXPECT_THAT(text, HasSubstr("TextBlock text=\"N5\" width=110 font_weight=400"));
  // A language that does not parse means English, here without a level table.
  text = f.page("[general]\nlearning_language = \"klingon\"\n");
  EXPECT_THAT(text, HasSubstr("词汇（英语）"));
  EXPECT_THAT(text,
              HasSubstr("见过 1 个词，看熟 1 个；上屏过 1 个，直接打出过 1 个；本周新见 1 个。"));
  EXPECT_THAT(text, HasSubstr("装了词汇等级表后"));
  // A malformed level table is no table.
  f.file(f.root / "assets" / "levels" / "levels-en.tsv", "# levels\tA1\nno tab\n");
  EXPECT_THAT(f.page(), HasSubstr("装了词汇等级表后"));
}

TEST(SettingsUsagePage, TheReadingLineUsesTheWorkedNumbers) {
  // Small ratios keep one decimal, as 1234 / 5000 = 0.2468 shows 0.2, but 12.5 books are shown as
  // 13. A ratio of 0.002 shows as 0 and the line still appears.
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {1234, "累计输入 1,234 字，约等于 0.2 本《道德经》（约 5,000 字）。"},
      {30000, "累计输入 3 万字，约等于 1.2 本《小王子》（约 2.5 万字）。"},
      {1000000, "累计输入 100 万字，约等于 1 本《平凡的世界》（约 100 万字）。"},
      {12500000, "累计输入 1250 万字，约等于 13 本《平凡的世界》（约 100 万字）。"},
      {10, "累计输入 10 字，约等于 0 本《道德经》（约 5,000 字）。"},
  };
  for (const auto& [count, line] : cases) {
    // A new fixture for each case keeps the single row the only record. Its date lies well before
    // the current week, so the line must come from the total.
    UsageFixture f;
    f.file(f.user.folder / "usage.tsv", "2026-01-01\t" + std::to_string(count) + "\t0\t0\t1\n");
    EXPECT_THAT(f.page(),
                HasSubstr("TextBlock text=\"" + std::string(line) + "\" font_weight=600"));
  }
}

// The final argument marks the header row; even there the weight goes to the label alone, and an
// empty label keeps its column.
TEST(SettingsUsagePage, TableRowsMakeOnlyTheHeaderLabelSemibold) {
  EXPECT_EQ(dump(usage_table_row("", {"汉字", "中文词", "英文词", "上屏次数"}, true)),
            "StackPanel orientation=horizontal spacing=8\n"
            "  TextBlock text=\"\" width=110 font_weight=600\n"
            "  TextBlock text=\"汉字\" width=90\n"
            "  TextBlock text=\"中文词\" width=90\n"
            "  TextBlock text=\"英文词\" width=90\n"
            "  TextBlock text=\"上屏次数\" width=90\n");
  // Each number is grouped on its own and the order is kept; zero gives "0", not an empty cell.
  EXPECT_EQ(usage_row_cells({1234567, 0, 1000, 999}),
            (std::array<std::string, 4>{"1,234,567", "0", "1,000", "999"}));
}

} // namespace
} // namespace kestrune::settings::usage_page_test
