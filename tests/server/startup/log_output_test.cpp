// The log files: their daily names, the retention of seven, the bounded queue that drops new
// lines, and the file sink writing through the facade.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "apps/server/startup/internal/rolling_file_writer.h"
#include "apps/server/startup/log_output.h"
#include "kestrune/base/log.h"
#include "tests/support/temp_dir.h"

namespace kestrune::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

const system_clock::time_point kJan31 = system_clock::time_point(seconds(1769847342));

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::string text = testing::read_all(file);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Log files of `days` consecutive days before Jan 31, written oldest first.
void write_old_logs(const testing::TempDir& dir, int days) {
  for (int i = days; i >= 1; --i) {
    const auto name = log_file_name(kJan31 - hours(24 * i));
    dir.write(name, "old\n");
    // Creation order is the write order; the modification times say the same where the file
    // system keeps no creation time.
    fs::last_write_time(dir / name, fs::file_time_type::clock::now() - hours(24 * i));
  }
}

TEST(LogFiles, NamesFollowTheUtcDay) {
  EXPECT_EQ(log_file_name(kJan31), "kestrune-server.2026-01-31.log");
  EXPECT_EQ(log_file_name(system_clock::time_point(seconds(1769903999))),
            "kestrune-server.2026-01-31.log"); // 23:59:59 UTC
  EXPECT_EQ(log_file_name(system_clock::time_point(seconds(1769904000))),
            "kestrune-server.2026-02-01.log");
}

TEST(LogFiles, EightOldFilesLeaveTheNewestSixAndTheNewDay) {
  testing::TempDir dir;
  write_old_logs(dir, 8);
  // Files of other names are never touched.
  dir.write("kestrune-server.txt", "");
  dir.write("notes.log", "");

  auto writer = internal::RollingFileWriter::open(dir.path(), 16, kJan31);
  ASSERT_TRUE(writer) << writer.error();

  std::set<std::string> expected{"kestrune-server.txt", "notes.log", log_file_name(kJan31)};
  for (int i = 1; i <= 6; ++i) {
    expected.insert(log_file_name(kJan31 - hours(24 * i)));
  }
  EXPECT_EQ(names_in(dir.path()), expected);
}

TEST(LogFiles, FewerThanSevenAreAllKept) {
  testing::TempDir dir;
  write_old_logs(dir, 5);
  prune_log_files(dir.path());
  EXPECT_EQ(names_in(dir.path()).size(), 5u);
  write_old_logs(dir, 6);
  prune_log_files(dir.path()); // six, and today's not yet opened: nothing to delete
  EXPECT_EQ(names_in(dir.path()).size(), 6u);
  prune_log_files(dir / "missing"); // a folder that cannot be listed is no error
}

TEST(LogWriter, AFullQueueDropsNewLinesAndKeepsTheQueuedOnes) {
  testing::TempDir dir;
  auto writer = internal::RollingFileWriter::open(dir.path(), 3, kJan31);
  ASSERT_TRUE(writer);
  // The thread is not running yet, so nothing drains the queue.
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ((*writer)->push(kJan31, "line " + std::to_string(i)), i <= 3);
  }
  EXPECT_EQ((*writer)->dropped(), 2u);
  ASSERT_TRUE((*writer)->start());
  (*writer)->flush();
  EXPECT_THAT(lines_of(dir / log_file_name(kJan31)),
              ::testing::ElementsAre("line 1", "line 2", "line 3"));
}

TEST(LogWriter, LinesGoToTheFileOfTheirDayAndAppendToAnExistingFile) {
  testing::TempDir dir;
  dir.write(log_file_name(kJan31), "earlier run\n");
  auto writer = internal::RollingFileWriter::open(dir.path(), 16, kJan31);
  ASSERT_TRUE(writer);
  ASSERT_TRUE((*writer)->start());
  (*writer)->push(kJan31, "before midnight");
  (*writer)->push(kJan31 + hours(24), "after midnight");
  (*writer)->stop(); // writes out the queue
  EXPECT_FALSE((*writer)->push(kJan31, "after stop"));
  EXPECT_THAT(lines_of(dir / log_file_name(kJan31)),
              ::testing::ElementsAre("earlier run", "before midnight"));
  EXPECT_THAT(lines_of(dir / log_file_name(kJan31 + hours(24))),
              ::testing::ElementsAre("after midnight"));
}

TEST(LogWriter, AFileThatCannotBeOpenedIsAnError) {
  testing::TempDir dir;
  dir.write("not-a-folder", "");
  EXPECT_FALSE(internal::RollingFileWriter::open(dir / "not-a-folder" / "logs", 16, kJan31));
  // The day's name taken by a folder.
  fs::create_directories(dir / "logs" / log_file_name(kJan31));
  EXPECT_FALSE(internal::RollingFileWriter::open(dir / "logs", 16, kJan31));
}

TEST(FileLogging, EventsPassTheFilterAndReachTheFileOnFlush) {
  testing::TempDir dir;
  const auto previous = base::set_log_sink(nullptr);
  {
    auto guard = start_file_logging(*parse_log_filter("info,kestrune_core=off"), dir / "logs");
    ASSERT_TRUE(guard) << guard.error();
    base::log_info("kestrune_server", "岚舟 Windows Server 就绪", {{"sessions", 0}});
    base::log_debug("kestrune_server", "不该出现");
    base::log_error("kestrune_core::engine", "也不该出现");
    guard->flush();
    const auto today = dir / "logs" / log_file_name(system_clock::now());
    const auto lines = lines_of(today);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(" INFO kestrune_server: 岚舟 Windows Server 就绪 sessions=0"))
        << lines[0];
    EXPECT_EQ(lines[0].find('\x1b'), std::string::npos);
  }
  base::set_log_sink(previous);
}

} // namespace
} // namespace kestrune::server
