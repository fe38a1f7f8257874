// The log line layout: time, aligned level, target, message, fields; one line per event.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "apps/server/startup/log_line.h"

namespace kestrune::server {
namespace {

using namespace std::chrono;

// 2026-01-31T08:15:42.012345Z
const system_clock::time_point kWhen =
    system_clock::time_point(seconds(1769847342)) + microseconds(12345);

// Builds the record that the line tests hand to format_log_line. Target and message stay fixed, so
// a test varies only the level and the fields, and the expected lines can share the same middle
// part.
base::LogRecord record(base::LogLevel level, std::initializer_list<base::LogField> fields = {}) {
  return base::LogRecord{level, "kestrune_server", "岚舟 Windows Server 就绪", fields};
}

TEST(LogLine, TimeIsUtcWithSixFractionalDigits) {
  // The 12345 microseconds are padded on the left to six digits, giving .012345.
  EXPECT_EQ(format_log_time(kWhen), "2026-01-31T08:15:42.012345Z");
  EXPECT_EQ(format_log_time(system_clock::time_point{}), "1970-01-01T00:00:00.000000Z");
  // Nanoseconds are cut, not rounded up into the next second.
  EXPECT_EQ(format_log_time(system_clock::time_point(seconds(1769847342)) +
                            duration_cast<system_clock::duration>(nanoseconds(999'999'999))),
            "2026-01-31T08:15:42.999999Z");
}

TEST(LogLine, LevelIsRightAlignedToFiveCharacters) {
  const struct {
    base::LogLevel level;
    // Four-letter names carry one blank in front. Together with the blank that follows the time,
    // WARN and INFO stand after two blanks and the targets line up.
    std::string shown;
  } cases[] = {
      {base::LogLevel::Error, "ERROR"}, {base::LogLevel::Warn, " WARN"},
      {base::LogLevel::Info, " INFO"},  {base::LogLevel::Debug, "DEBUG"},
      {base::LogLevel::Trace, "TRACE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_log_line(record(c.level), kWhen),
              "2026-01-31T08:15:42.012345Z " + c.shown +
                  " kestrune_server: 岚舟 Windows Server 就绪")
        << c.shown;
  }
}

TEST(LogLine, FieldsFollowAsPlainNameValuePairs) {
  const auto line = format_log_line(record(base::LogLevel::Info, {{"dict", "C:\\data\\dict.zk"},
                                                                  {"glossary", ""},
                                                                  {"page_size", 9},
                                                                  {"fuzzy", false},
                                                                  {"shuangpin", "全拼"}}),
                                    kWhen);
  // An empty value still prints its name and equals sign. Values are not quoted, and the
  // backslashes of a path are not doubled.
  EXPECT_EQ(line, "2026-01-31T08:15:42.012345Z  INFO kestrune_server: 岚舟 Windows Server 就绪 "
                  "dict=C:\\data\\dict.zk glossary= page_size=9 fuzzy=false shuangpin=全拼");
}

TEST(LogLine, ControlCharactersCannotStartANewLine) {
  const auto line = format_log_line(
      record(base::LogLevel::Warn, {{"error", "bad\nINFO forged\r\tx\x1b[31m"}}), kWhen);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.find('\r'), std::string::npos);
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
  // The control characters come out as visible text: newline, carriage return and tab as \n, \r
  // and \t, the escape character as \x1b. The rest of the value is kept, so nothing is lost and
  // the record stays on one line.
  EXPECT_TRUE(line.ends_with("error=bad\\nINFO forged\\r\\tx\\x1b[31m")) << line;
}

TEST(LogLine, ColourWrapsOnlyTheLevel) {
  // Colour is off unless the third argument asks for it.
  const auto plain = format_log_line(record(base::LogLevel::Error), kWhen);
  const auto coloured = format_log_line(record(base::LogLevel::Error), kWhen, true);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  // The sequence [31m switches to red and [0m resets. They enclose just the level, so time, target
  // and message keep the terminal's own colour.
  EXPECT_EQ(coloured, "2026-01-31T08:15:42.012345Z \x1b[31mERROR\x1b[0m kestrune_server: "
                      "岚舟 Windows Server 就绪");
}

} // namespace
} // namespace kestrune::server
