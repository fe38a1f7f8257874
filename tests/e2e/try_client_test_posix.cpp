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

// The keys a terminal cannot send as they are: Shift+1 (as "!") reaches the server as the
// digit with shift, the delete shortcut; Esc alone clears the composition; Ctrl-E switches to
// English mode, where letters make an English word.
TEST(TryClient, TypesShiftDigitsEscAndTheEnglishMode) {
  ServerFixture fixture;
  auto process = ServerProcess::start(fixture);
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();
  const std::string output =
      run(std::string(KESTRUNE_TRY_PROGRAM) + " --socket '" + fixture.socket_path().string() +
          "' --keys \"$(printf 'ni!\\033\\005hi ')\" </dev/null");
  EXPECT_THAT(output, ::testing::HasSubstr("是词库里的词，也没有学习记录，没什么可删"));
  EXPECT_THAT(output, ::testing::HasSubstr("(英文模式)"));
  // The Esc left nothing to commit: the space after "hi" commits the English word alone.
  EXPECT_THAT(output, ::testing::HasSubstr("提交: hi "));
  EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("提交: 你")));
  process->kill();
}

} // namespace kestrune::e2e::try_client_test
