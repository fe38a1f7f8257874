// The change checks of the POSIX file reading: a file written to between the look at it and
// the end of its read is refused, since what was read may mix two versions.
#include "kestrune/base/internal/file_snapshot.h"
#include "kestrune/base/mapped_file.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace kestrune::base {
namespace file_snapshot_test {

using testing::TempDir;

// Each case opens the file, takes fstat as the look, applies its change through the path and only
// then reads through the descriptor it already holds. The order matters: a change made before the
// fstat would belong to the look and could not show up as one.
TEST(FileSnapshot, AFileWrittenToAfterItsLookIsRefusedAsChanged) {
  struct Case {
    std::string name;
    std::string bytes;
    std::function<void(const std::filesystem::path&)> change; // between the look and the read
    bool changed;
  };
  // 8199 bytes, two blocks of 4096 and a tail of 7, so the cut to 4096 leaves a shorter file that
  // still has bytes to read.
  const std::string pages(2 * 4096 + 7, 'p');
  const auto append = [](const std::filesystem::path& path) {
    std::ofstream(path, std::ios::binary | std::ios::app) << "more";
  };
  // Moves the timestamps and leaves size and bytes alone, so the refusal in this case cannot come
  // from comparing sizes.
  const auto touch = [](const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Access and modification time both become one second past the epoch, far from the time of the
    // fresh write, so the difference shows however coarse the file system's timestamps are.
    const struct timespec times[2] = {{1, 0}, {1, 0}};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
  };
  const std::vector<Case> cases = {
      {"unchanged", pages, [](const auto&) {}, false},
      {"unchanged and empty", "", [](const auto&) {}, false},
      {"cut short", pages, [](const auto& path) { std::filesystem::resize_file(path, 4096); },
       true},
      {"cut to nothing", pages, [](const auto& path) { std::filesystem::resize_file(path, 0); },
       true},
      {"grown", pages, append, true},
      {"an empty file grown", "", append, true},
      {"rewritten at the same size", pages, touch, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.write("lm.zk", c.bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat before {};
    ASSERT_EQ(::fstat(fd, &before), 0);
    c.change(path);
    const auto snapshot = internal::read_file_snapshot(fd, before);
    ::close(fd);
    if (c.changed) {
      ASSERT_FALSE(snapshot);
      EXPECT_EQ(snapshot.error(), file_changed_error());
      EXPECT_EQ(snapshot.error().message(), "the file changed while it was read");
    } else {
      ASSERT_TRUE(snapshot) << snapshot.error().message();
      EXPECT_EQ(
          std::string_view(reinterpret_cast<const char*>((*snapshot)->data()), (*snapshot)->size()),
          c.bytes);
    }
  }
}

} // namespace file_snapshot_test
} // namespace kestrune::base
