// The developer's terminal client against the real server: the keys it types come back as
// frames with numbered candidates and as a commit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/e2e/server_process.h"

namespace kestrune::e2e::try_client_test {

std::string run(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
      output.append(buffer, n);
    }
    ::pclose(pipe);
  }
  return output;
}

TEST(TryClient, TypesIntoTheServerAndPrintsFramesAndCommits) {
  ServerFixture fixture;
  auto process = ServerProcess::start(fixture);
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();
  const std::string output = run(std::string(KESTRUNE_TRY_PROGRAM) + " --socket '" +
                                 fixture.socket_path().string() + "' --keys nihao1 </dev/null");
  EXPECT_THAT(output, ::testing::HasSubstr("[ni'hao]  >1.你好"));
  EXPECT_THAT(output, ::testing::HasSubstr("提交: 你好"));
  process->kill();
}

} // namespace kestrune::e2e::try_client_test
