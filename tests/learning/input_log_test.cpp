/*
 * Checks the input log from the text of a single line up to the file on disk. The formatting tests
 * pass in a fixed time text and compare whole lines. The file tests work in a temporary folder,
 * with a fake clock where the time stamp matters, and read the file before and after a flush to
 * tell buffered lines from written ones.
 */
#include "kestrune/learning/input_log.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrune/base/log.h"
#include "tests/learning/learning_test_support.h"
#include "tests/support/temp_dir.h"

namespace kestrune::learning {
namespace {

using kestrune::testing::read_all;
using kestrune::testing::TempDir;
using ::testing::IsEmpty;
using testing::kBeijing;
using testing::local_moment;

// Splits at LF and checks that the text ends with one. For "a\nb\n" start moves 0, 2, 4 and ends
// at the size; for "a\nb" it stops at 2 of 3 and the check fails, though the complete lines are
// still returned. Empty text gives no lines and passes.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
    lines.push_back(text.substr(start, lf - start));
  }
  EXPECT_EQ(start, text.size()) << "the last line has no LF";
  return lines;
}

TEST(InputLog, EachKindIsOneLineWithItsKeysInOrder) {
  // Whole texts are compared, so key order and omitted keys count. An unset index is written as
  // null, while an unset app or sentence leaves its key out. The largest 32-bit pages and 64-bit
  // ms must come out without rounding or a sign.
  const struct {
    core::InputEvent event;
    std::string_view line;
  } cases[] = {
      {core::CommitEvent{.id = 1,
                         .scope = "nihao",
                         .keys = "nihao",
                         .pinyin = "ni'hao",
                         .text = "你好",
                         .index = 0,
                         .top = {"你好", "拟好"},
                         .app = "notepad.exe",
                         .ms = 1234},
       R"({"t":"T","event":"commit","id":1,"scope":"nihao","keys":"nihao","pinyin":"ni'hao",)"
       R"("corrected":false,"text":"你好","source":"word","index":0,"top":["你好","拟好"],)"
       R"("scheme":"","english":false,"rescored":false,"app":"notepad.exe","pages":0,"ms":1234})"},
      // Before any candidate list: empty scope and reading, null index, no app.
      {core::CommitEvent{.id = 7,
                         .keys = "abc",
                         .corrected = true,
                         .text = "abc",
                         .source = core::CommitSource::CloudSentence,
                         .scheme = "xiaohe",
                         .english = true,
                         .rescored = true,
                         .pages = 4294967295u,
                         .ms = 18446744073709551615ull},
       R"({"t":"T","event":"commit","id":7,"scope":"","keys":"abc","pinyin":"","corrected":true,)"
       R"("text":"abc","source":"cloud_sentence","index":null,"top":[],"scheme":"xiaohe",)"
       R"("english":true,"rescored":true,"pages":4294967295,"ms":18446744073709551615})"},
      {core::RetractEvent{.of = 3, .text = "拟好", .chosen = "你好"},
       R"({"t":"T","event":"retract","of":3,"text":"拟好","chosen":"你好"})"},
      {core::SessionEvent{.version = "0.1.0-alpha.2", .platform = "windows"},
       R"({"t":"T","event":"session","v":1,"version":"0.1.0-alpha.2","platform":"windows",)"
       R"("model":false,"scheme":""})"},
      {core::RetypeEvent{.before = "nihap", .after = "nihao", .of = 2},
       R"({"t":"T","event":"retype","before":"nihap","after":"nihao","of":2})"},
      {core::PassthroughEvent{.text = "ok!"}, R"({"t":"T","event":"passthrough","text":"ok!"})"},
      {core::PredictionEvent{.scope = "ni", .words = {"你", "呢"}, .sentence = "你好吗"},
       R"({"t":"T","event":"prediction","scope":"ni","words":["你","呢"],"sentence":"你好吗"})"},
      {core::PredictionEvent{.scope = "ni"},
       R"({"t":"T","event":"prediction","scope":"ni","words":[]})"},
      {core::BreakEvent{.app = "code.exe"}, R"({"t":"T","event":"break","app":"code.exe"})"},
      {core::BreakEvent{}, R"({"t":"T","event":"break"})"},
  };
  for (const auto& c : cases) {
    const auto line = input_log_line(c.event, "T");
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, c.line);
  }
}

TEST(InputLog, OnlyQuotesBackslashesAndControlCharactersAreEscaped) {
  const auto line =
      input_log_line(core::PassthroughEvent{.text = "a\tb\"c\\d\x01\x1f\b\f\n\r中\x7f/é"}, "T");
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, R"({"t":"T","event":"passthrough","text":"a\tb\"c\\d\u0001\u001f\b\f\n\r中)"
                   "\x7f/é\"}");
}

TEST(InputLog, TimeIsLocalWithItsOffset) {
  // The seventh field is the weekday, which does not show in the text. The last is the offset in
  // seconds: -19800 must come out as -05:30, so hours and minutes come from its size and are not
  // rounded down to -06.
  const struct {
    base::CivilTime time;
    std::string_view text;
  } cases[] = {
      {{2026, 12, 14, 21, 56, 33, 1, kBeijing}, "2026-12-14T21:56:33+08:00"},
      {{2026, 1, 2, 3, 4, 5, 5, 0}, "2026-01-02T03:04:05+00:00"},
      {{2026, 7, 1, 23, 0, 9, 3, -(5 * 3600 + 30 * 60)}, "2026-07-01T23:00:09-05:30"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(input_log_time(c.time), c.text);
  }
}

TEST(InputLog, AppendsStampedLinesAndFlushesEveryTwentyLines) {
  TempDir dir;
  const auto path = dir / "input-log.jsonl";
  dir.write("input-log.jsonl", "{\"old\":true}\n");
  base::FakeClock clock(local_moment(2026, 12, 14, 21, 56, 33, kBeijing), kBeijing);
  InputLog log = open_input_log(path, clock);
  ASSERT_TRUE(log.is_open());

  for (int i = 0; i < 19; ++i) {
    log.append(core::PassthroughEvent{.text = std::to_string(i)});
  }
  // Nineteen lines are still buffered, so the file holds just what was there before opening. The
  // twentieth append flushes, and 1 old line plus 20 new ones make 21.
  EXPECT_EQ(log.pending(), 19u);
  EXPECT_EQ(read_all(path), "{\"old\":true}\n");
  log.append(core::PassthroughEvent{.text = "19"});
  EXPECT_EQ(log.pending(), 0u);
  auto lines = lines_of(read_all(path));
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[1], R"({"t":"2026-12-14T21:56:33+08:00","event":"passthrough","text":"0"})");

  // 21:56:33 at +08:00 is 13:56:33 in UTC, and the added second gives the 13:56:34 expected below.
  clock.advance(std::chrono::seconds(1));
  clock.set_utc_offset(std::nullopt); // the zone is unknown: UTC
  log.append(core::BreakEvent{});
  EXPECT_EQ(lines_of(read_all(path)).size(), 21u);
  log.flush();
  lines = lines_of(read_all(path));
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[21], R"({"t":"2026-12-14T13:56:34+00:00","event":"break"})");
}

TEST(InputLog, BufferedLinesReachTheFileWhenTheLogGoes) {
  TempDir dir;
  const auto path = dir / "input-log.jsonl";
  base::FakeClock clock(local_moment(2026, 12, 14, 8, 0, 0, 0), 0);
  {
    // The inner scope destroys the log before the last read, while the clock outside it lives on.
    // One line is below the limit of twenty and no flush is called, so destruction has to write
    // it.
    InputLog log = open_input_log(path, clock);
    log.append(core::PassthroughEvent{.text = "x"});
    EXPECT_EQ(read_all(path), "");
  }
  EXPECT_EQ(read_all(path), R"({"t":"2026-12-14T08:00:00+00:00","event":"passthrough","text":"x"})"
                            "\n");
}

TEST(InputLog, AFileThatCannotBeOpenedTurnsTheLogOff) {
  TempDir dir;
  base::ScopedLogCapture logs;
  const auto path = dir / "missing" / "input-log.jsonl";
  InputLog log = open_input_log(path);
  EXPECT_FALSE(log.is_open());
  const auto warnings = logs->with_message("输入日志打不开，本次不记");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].target, "kestrune_learning::input_log");
  EXPECT_NE(warnings[0].field("path"), nullptr);
  EXPECT_NE(warnings[0].field("error"), nullptr);

  // With the opening warning dropped, the empty record list shows that append and flush on a
  // closed log add no message of their own.
  logs->clear();
  log.append(core::PassthroughEvent{.text = "x"});
  log.flush();
  EXPECT_THAT(logs->records(), IsEmpty());
  EXPECT_EQ(log.pending(), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// The settings program deletes the log while the server keeps it open.
TEST(InputLog, TheOpenFileMayBeDeleted) {
  TempDir dir;
  const auto path = dir / "input-log.jsonl";
  InputLog log = open_input_log(path);
  log.append(core::PassthroughEvent{.text = "x"});
  log.flush();
  // With an error code, a failed removal returns false and its reason reaches the test output
  // instead of an exception.
  std::error_code error;
  EXPECT_TRUE(std::filesystem::remove(path, error)) << error.message();
  base::ScopedLogCapture logs;
  log.append(core::PassthroughEvent{.text = "y"});
  log.flush();
  EXPECT_THAT(logs->records(), IsEmpty());
  EXPECT_TRUE(log.is_open());
}

} // namespace
} // namespace kestrune::learning
