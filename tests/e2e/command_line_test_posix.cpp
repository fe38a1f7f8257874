// The programs' command lines as a person meets them: --help and --version answer on standard
// output and end with 0 without creating any folder (the user folder among them); the server,
// which takes no other argument, refuses any other with its usage line and exit code 2.
#include <stdlib.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kestrune::e2e::command_line_test {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `program arguments` in `home` as the working folder, with an environment that names
// only folders under `home` (APPDATA too when `app_data` is set). A program that does not end
// within 10 s is stopped and gives 124.
ProgramRun run_in(const fs::path& home, const fs::path& scratch, const std::string& program,
           const std::string& arguments, bool app_data) {
  const std::string h = "'" + home.string() + "'";
  std::string command = "cd " + h + " && env -i PATH=/usr/bin:/bin HOME=" + h +
                        " XDG_RUNTIME_DIR=" + h + "/run LOCALAPPDATA=" + h + "/local";
  if (app_data) {
    command += " APPDATA=" + h + "/appdata";
  }
  command += " timeout 10 '" + program + "' " + arguments + " >'" + (scratch / "out").string() +
             "' 2>'" + (scratch / "err").string() + "'";
  ProgramRun run;
  const int status = std::system(command.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = file_text(scratch / "out");
  run.err = file_text(scratch / "err");
  return run;
}

std::vector<std::string> everything_under(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    found.push_back(fs::relative(entry.path(), folder).string());
  }
  return found;
}

TEST(CommandLine, HelpAndVersionAnswerWithoutCreatingAFolderAndOtherArgumentsAreRefused) {
  const std::string server = KESTRUNE_SERVER_PROGRAM;
  const std::string try_client = KESTRUNE_TRY_PROGRAM;
  const std::string eval = KESTRUNE_EVAL_PROGRAM;
  const struct {
    std::string program;
    std::string arguments;
    int status;
    std::vector<std::string> out; // texts standard output holds
    std::string err;              // what standard error starts with
  } cases[] = {
      {server,
       "--help",
       0,
       {"usage: kestrune_server [--help | --version]\n", "KESTRUNE_DICT", "KESTRUNE_GLOSSARY",
        "KESTRUNE_LOG", "APPDATA", "the user folder", "the data folder"},
       ""},
      {server, "--version", 0, {"kestrune_server 0.1.0-alpha.2\n"}, ""},
      {server,
       "--verbose",
       2,
       {},
       "kestrune_server: unknown argument: --verbose\nusage: kestrune_server [--help | "
       "--version]\n"},
      {server, "--help nihao", 2, {}, "kestrune_server: unknown argument: nihao\n"},
      {try_client, "--help", 0, {"usage: kestrune_try", "--socket PATH", "--version"}, ""},
      {try_client, "--version", 0, {"kestrune_try 0.1.0-alpha.2\n"}, ""},
      {eval, "--help", 0, {"usage: kestrune_eval", "--version"}, ""},
      {eval, "--version", 0, {"kestrune_eval 0.1.0-alpha.2\n"}, ""},
  };
  for (const auto& c : cases) {
    for (const bool app_data : {false, true}) {
      SCOPED_TRACE(fs::path(c.program).filename().string() + " " + c.arguments +
                   (app_data ? " with APPDATA" : " without APPDATA"));
      testing::TempDir scratch;
      const fs::path home = scratch / "home";
      fs::create_directories(home);
      const ProgramRun run = run_in(home, scratch.path(), c.program, c.arguments, app_data);
      EXPECT_EQ(run.status, c.status) << run.out << run.err;
      if (c.status == 0) {
        for (const std::string& text : c.out) {
          EXPECT_THAT(run.out, HasSubstr(text));
        }
        EXPECT_THAT(run.out, StartsWith(c.out.front()));
      } else {
        EXPECT_EQ(run.out, "");
      }
      EXPECT_THAT(run.err, StartsWith(c.err));
      EXPECT_THAT(everything_under(home), ::testing::IsEmpty());
    }
  }
}

} // namespace kestrune::e2e::command_line_test
