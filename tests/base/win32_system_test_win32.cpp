// Starting a program by its full path and reading its end, and the system's error texts.
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <string_view>
#include <vector>

#include "kestrune/base/internal/win32_system.h"

namespace kestrune::base::internal::win32_system_test {
namespace {

std::filesystem::path system_program(std::wstring_view name) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  return std::filesystem::path(std::wstring(folder, length)) / name;
}

// The test program starts itself with these arguments; its child side checks that they came
// back whole through the standard splitting and answers with its exit code.
constexpr std::wstring_view kChildMarker = L"--kestrune-child";
const std::wstring_view kChildArguments[] = {L"C:\\dir with blanks\\", L"say \"hi\"", L"a\\\"b",
                                             L"", L"tab\there"};

TEST(Win32System, ArgumentsReachTheStartedProgramWholeAndItsExitCodeComesBack) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  ASSERT_GT(length, 0u);
  std::vector<std::wstring_view> arguments = {L"--gtest_filter=Win32SystemChild.*", kChildMarker};
  arguments.insert(arguments.end(), std::begin(kChildArguments), std::end(kChildArguments));
  auto started = start_process(std::wstring(self, length), arguments, {.without_window = true});
  ASSERT_TRUE(started.has_value()) << windows_error_message(started.error());
  const auto status = started->wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, std::optional<std::uint32_t>(7)) << "8: the arguments came back changed";
}

TEST(Win32SystemChild, AnswersWhetherItsArgumentsCameBackWhole) {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr || count < 3 || argv[2] != kChildMarker) {
    GTEST_SKIP() << "the child side of the start test";
  }
  bool whole = count == 3 + static_cast<int>(std::size(kChildArguments));
  for (std::size_t i = 0; whole && i < std::size(kChildArguments); ++i) {
    whole = argv[3 + i] == kChildArguments[i];
  }
  ExitProcess(whole ? 7 : 8);
}

TEST(Win32System, AMissingProgramIsTheSystemsErrorAndNothingIsSearchedFor) {
  // A bare name is not looked up on the search path: cmd.exe exists there, yet this fails.
  const auto started = start_process(L"cmd.exe", {}, {});
  ASSERT_FALSE(started.has_value());
  const auto missing = start_process(system_program(L"no-such-program.exe"), {}, {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
}

TEST(Win32System, ErrorTextsEndWithoutALineBreakOrFullStop) {
  const std::string text = windows_error_message(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
  EXPECT_NE(text.back(), '.');
  EXPECT_EQ(windows_error_message(0x7fff'fff0u), "");
}

} // namespace
} // namespace kestrune::base::internal::win32_system_test
