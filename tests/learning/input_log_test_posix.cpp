// Write failures of the input log, on a device that refuses every write.
#include "kestrune/learning/input_log.h"

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrune/base/log.h"

namespace kestrune::learning {
namespace {

using ::testing::IsEmpty;

TEST(InputLogPosix, AFailedFlushWarnsAndAFailedWriteTurnsTheLogOff) {
  if (!std::filesystem::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full";
  }
  base::ScopedLogCapture logs;
  InputLog log = open_input_log("/dev/full");
  ASSERT_TRUE(log.is_open());
  for (int i = 0; i < 20; ++i) {
    log.append(core::PassthroughEvent{.text = "x"});
  }
  ASSERT_EQ(logs->with_message("输入日志刷盘失败").size(), 1u);
  EXPECT_TRUE(log.is_open());
  EXPECT_EQ(log.pending(), 0u);

  // A line longer than the buffer has to go to the file at once.
  log.append(core::PassthroughEvent{.text = std::string(9000, 'y')});
  const auto failed = logs->with_message("输入日志写入失败，停止记录");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].target, "kestrune_learning::input_log");
  EXPECT_FALSE(log.is_open());

  logs->clear();
  log.append(core::PassthroughEvent{.text = "z"});
  log.flush();
  EXPECT_THAT(logs->records(), IsEmpty());
}

} // namespace
} // namespace kestrune::learning
