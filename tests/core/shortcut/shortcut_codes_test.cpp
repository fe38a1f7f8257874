/*
 * Checks the candidates offered for typed shortcuts: date, time and weekday codes, and, after a
 * prefix character, numerals and expressions. The first tests use a fixed civil time, so results
 * do not depend on the day of the run. Later ones start from a fake clock, pass through the UTC
 * offset to local time, and insert the candidates into an existing list. The prefix comes from the
 * input scheme and the configured key.
 */
#include "kestrune/core/shortcut/shortcut_codes.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune::core {
namespace {

using namespace std::chrono;

// The weekday is taken as given and not derived from the date, so callers must keep the two
// consistent. That also lets a test pass a weekday out of range.
base::CivilTime at(int year, int month, int day, int hour, int minute, int second, int weekday) {
  return base::CivilTime{.year = year,
                         .month = month,
                         .day = day,
                         .hour = hour,
                         .minute = minute,
                         .second = second,
                         .iso_weekday = weekday};
}

// 2025-03-07, a Friday, at 09:05:03.
const base::CivilTime kFriday = at(2025, 3, 7, 9, 5, 3, 5);

// Keeps the order and any duplicates, so comparisons cover both. Other fields are dropped and need
// checks of their own.
std::vector<std::string> shortcut_texts(const std::vector<CandidateItem>& candidates) {
  std::vector<std::string> result;
  for (const CandidateItem& c : candidates) {
    result.push_back(c.text);
  }
  return result;
}

using Texts = std::vector<std::string>;

// The forms pad differently: 2025年3月7日 has no leading zeros, while 2025-03-07 has them. In 9点05分
// only the minute is padded.
TEST(ShortcutCodes, DateTimeAndWeekdayForms) {
  EXPECT_EQ(date_candidates(kFriday), (Texts{"2025年3月7日", "2025-03-07", "2025/03/07"}));
  EXPECT_EQ(time_candidates(kFriday), (Texts{"09:05", "09:05:03", "9点05分"}));
  EXPECT_EQ(weekday_candidates(kFriday), (Texts{"星期五", "周五"}));

  const base::CivilTime evening = at(2025, 12, 28, 21, 40, 0, 7);
  EXPECT_EQ(date_candidates(evening), (Texts{"2025年12月28日", "2025-12-28", "2025/12/28"}));
  EXPECT_EQ(time_candidates(evening), (Texts{"21:40", "21:40:00", "21点40分"}));
  EXPECT_EQ(weekday_candidates(evening), (Texts{"星期日", "周日"}));

  const base::CivilTime midnight = at(2024, 1, 1, 0, 0, 9, 1);
  EXPECT_EQ(time_candidates(midnight), (Texts{"00:00", "00:00:09", "0点00分"}));
  EXPECT_EQ(weekday_candidates(midnight), (Texts{"星期一", "周一"}));

  // ISO weekdays run from 1 for Monday to 7 for Sunday. The values just outside give an empty
  // list.
  EXPECT_EQ(weekday_candidates(at(2024, 1, 1, 0, 0, 0, 0)), Texts{});
  EXPECT_EQ(weekday_candidates(at(2024, 1, 1, 0, 0, 0, 8)), Texts{});
}

TEST(ShortcutCodes, CandidatesAreShortcutsWithNothingBesideTheText) {
  const std::vector<CandidateItem> candidates = eval_shortcut("rq", U'v', kFriday);
  // Without this check an empty result would pass, since the loop below would have nothing to
  // test.
  ASSERT_EQ(candidates.size(), 3u);
  for (const CandidateItem& c : candidates) {
    EXPECT_EQ(c.kind, CandidateKind::Shortcut);
    EXPECT_TRUE(c.syllables.empty());
    EXPECT_EQ(c.reading, std::nullopt);
    EXPECT_EQ(c.translation, std::nullopt);
  }
  // The texts are deliberately out of alphabetical order, which shows that the input order is
  // kept.
  EXPECT_EQ(to_shortcut_candidates({"b", "a"}),
            (std::vector<CandidateItem>{{.text = "b", .kind = CandidateKind::Shortcut},
                                        {.text = "a", .kind = CandidateKind::Shortcut}}));
}

// A run of digits alone becomes a numeral, while an expression gives its value and then the whole
// equation: v1+2 gives 3 and 1+2=3. Equal texts are not merged, so v0 gives 零 twice. The date
// codes work with or without a prefix set. The row with an embedded NUL passes its length, since a
// view made from the plain literal would stop at the NUL. Splitting the escapes from the digits
// keeps those digits out of the escape sequence.
TEST(ShortcutCodes, EvaluatesTheTypedText) {
  const struct {
    std::string_view text;
    char32_t prefix;
    Texts expected;
  } cases[] = {
      {"rq", U'v', {"2025年3月7日", "2025-03-07", "2025/03/07"}},
      {"sj", U'i', {"09:05", "09:05:03", "9点05分"}},
      {"xq", kNoShortcutPrefix, {"星期五", "周五"}},
      {"rq", kNoShortcutPrefix, {"2025年3月7日", "2025-03-07", "2025/03/07"}},
      {"RQ", U'v', {}},
      {"rqa", U'v', {}},
      {"vrq", U'v', {}},
      {"v", U'v', {}},
      {"v12", U'v', {"十二", "壹拾贰"}},
      {"v10", U'v', {"十", "壹拾"}},
      {"v0", U'v', {"零", "零"}},
      {"v000", U'v', {"零", "零"}},
      {"v007", U'v', {"七", "柒"}},
      {"v100000", U'v', {"十万", "壹拾万"}},
      {"v1000000000", U'v', {"十亿", "壹拾亿"}},
      {"v110", U'v', {"一百一十", "壹佰壹拾"}},
      {"v12345678901234567", U'v', {"12345678901234567", "12345678901234567"}},
      {"v1+2", U'v', {"3", "1+2=3"}},
      {"v-2^2", U'v', {"4", "-2^2=4"}},
      {"v2^3^2", U'v', {"512", "2^3^2=512"}},
      {"v.5+1", U'v', {"1.5", ".5+1=1.5"}},
      {"v1/3", U'v', {"0.3333333333", "1/3=0.3333333333"}},
      {"i2x3", U'i', {"6", "2x3=6"}},
      {"v2x3", U'i', {}},
      {"v1/0", U'v', {}},
      {"v0/0", U'v', {}},
      {"v1+", U'v', {}},
      {"v1 + 2", U'v', {}},
      {"v1.2.3", U'v', {}},
      {"v1e3", U'v', {}},
      {"v2(3)", U'v', {}},
      {"v10^400", U'v', {}},
      {"vabc", U'v', {}},
      {"v12", kNoShortcutPrefix, {}},
      {std::string_view("\0"
                        "12",
                        3),
       kNoShortcutPrefix,
       {}},                              // no text has the empty prefix
      {"§12", U'§', {"十二", "壹拾贰"}}, // compared as UTF-8
      {"\xED\xA0\x80"
       "1",
       char32_t{0xD800},
       {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortcut_texts(eval_shortcut(c.text, c.prefix, kFriday)), c.expected) << c.text;
  }
}

// Scheme 4 is the one that keeps the key as a prefix. The loop shows that schemes 0 to 3 give
// none, whatever key is set.
TEST(ShortcutCodes, PrefixIsTheExpressionKeyUnderFullPinyinOnly) {
  EXPECT_EQ(shortcut_prefix(4, 'v'), U'v');
  EXPECT_EQ(shortcut_prefix(4, 'i'), U'i');
  for (std::uint8_t scheme = 0; scheme < 4; ++scheme) {
    EXPECT_EQ(shortcut_prefix(scheme, 'v'), kNoShortcutPrefix) << int(scheme);
  }
}

// The fields are read as UTC; a local offset is applied only by the clock that receives the
// result.
sys_seconds instant(int y, unsigned m, unsigned d, int hour, int minute, int second) {
  return sys_days{year{y} / month{m} / day{d}} + hours{hour} + minutes{minute} + seconds{second};
}

TEST(ShortcutCodes, LocalTimeFallsBackToUtc) {
  // 01:05:03 UTC plus eight hours is 09:05:03 on the same Friday.
  base::FakeClock clock(instant(2025, 3, 7, 1, 5, 3), 8 * 3600);
  base::CivilTime local = current_local_time(clock);
  EXPECT_EQ(time_candidates(local), (Texts{"09:05", "09:05:03", "9点05分"}));
  EXPECT_EQ(weekday_candidates(local), (Texts{"星期五", "周五"}));

  clock.set_utc_offset(std::nullopt); // the zone cannot be determined
  local = current_local_time(clock);
  EXPECT_EQ(time_candidates(local), (Texts{"01:05", "01:05:03", "1点05分"}));
  EXPECT_EQ(local.utc_offset_seconds, 0);

  // 01:05 UTC minus five hours is 20:05 on the previous day, so the date and weekday must move
  // along with the hour.
  clock.set_utc_offset(-5 * 3600); // the day before, a Thursday
  local = current_local_time(clock);
  EXPECT_EQ(date_candidates(local), (Texts{"2025年3月6日", "2025-03-06", "2025/03/06"}));
  EXPECT_EQ(weekday_candidates(local), (Texts{"星期四", "周四"}));
}

// The non-empty syllables set these items apart from shortcut candidates, which carry none.
std::vector<CandidateItem> chinese(std::initializer_list<std::string_view> words) {
  std::vector<CandidateItem> items;
  for (std::string_view w : words) {
    items.push_back(CandidateItem{.text = std::string(w), .syllables = {"x"}});
  }
  return items;
}

// The first candidate stays in front and the shortcuts follow it in their own order; an empty list
// simply receives them. Text that is no shortcut, such as ni, leaves the list alone. The date
// codes need no prefix, so sj still works under scheme 2.
TEST(InsertShortcutCandidates, GoesAfterTheFirstCandidate) {
  const base::FakeClock clock(instant(2025, 3, 7, 9, 5, 3), 0);
  const struct {
    std::vector<CandidateItem> list;
    std::string_view text;
    std::uint8_t scheme;
    Texts expected;
  } cases[] = {
      {chinese({"A", "B"}), "rq", 4, {"A", "2025年3月7日", "2025-03-07", "2025/03/07", "B"}},
      {chinese({"A"}), "xq", 4, {"A", "星期五", "周五"}},
      {{}, "sj", 4, {"09:05", "09:05:03", "9点05分"}},
      {{}, "sj", 2, {"09:05", "09:05:03", "9点05分"}},
      {chinese({"A", "B"}), "v12", 4, {"A", "十二", "壹拾贰", "B"}},
      // Under a double-pinyin scheme the expression forms are ordinary keys.
      {chinese({"A", "B"}), "v12", 1, {"A", "B"}},
      {{}, "v1+2", 3, {}},
      {chinese({"A", "B"}), "ni", 4, {"A", "B"}},
  };
  for (const auto& c : cases) {
    // Insertion changes the list in place, and the table is const, so each row works on a copy.
    std::vector<CandidateItem> list = c.list;
    insert_shortcut_candidates(list, c.text, shortcut_prefix(c.scheme, 'v'), clock);
    EXPECT_EQ(shortcut_texts(list), c.expected) << c.text << " scheme " << int(c.scheme);
  }
}

TEST(InsertShortcutCandidates, KeepsTheExistingCandidatesAsTheyWere) {
  const base::FakeClock clock(instant(2025, 3, 7, 9, 5, 3), 0);
  std::vector<CandidateItem> list = chinese({"A", "B"});
  // A reading on B shows that the whole item moves, not just its text. The two weekday forms push
  // B from index 1 to index 3.
  list[1].reading = "b";
  insert_shortcut_candidates(list, "xq", U'v', clock);
  // Stops the test here on a wrong size, before the lines below index past the end.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], chinese({"A"})[0]);
  EXPECT_EQ(list[1].kind, CandidateKind::Shortcut);
  EXPECT_EQ(list[3].text, "B");
  EXPECT_EQ(list[3].reading, "b");
}

} // namespace
} // namespace kestrune::core
