// The evaluation tool as a person meets it: its help, what it says of a file it cannot read,
// the repository's own evaluation sample on the sample dictionary, and the English word list
// that it loads as the server does.
#include <stdlib.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::e2e::eval_tool_test {

struct EvalRun {
  std::string output; // standard output, then standard error when asked for
  int status = -1;
};

EvalRun run_eval(const std::string& arguments) {
  EvalRun result;
  const std::string command = std::string(KESTRUNE_EVAL_PROGRAM) + " " + arguments;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
      result.output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return result;
}

TEST(EvalTool, HelpGoesToStandardOutput) {
  const EvalRun help = run_eval("--help 2>/dev/null");
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.output, ::testing::StartsWith("usage: kestrune_eval --dict DICT"));
  EXPECT_THAT(help.output, ::testing::HasSubstr("--quiet "));
}

TEST(EvalTool, AFileThatCannotBeReadIsNamed) {
  const std::string dict = KESTRUNE_SAMPLE_DICT;
  const EvalRun input = run_eval("--dict '" + dict + "' /no/such/eval.tsv 2>&1 >/dev/null");
  EXPECT_EQ(input.status, 1);
  EXPECT_EQ(input.output,
            "kestrune_eval: cannot read the input /no/such/eval.tsv: No such file or directory\n");
  const EvalRun dictionary = run_eval("--dict /no/such/dict.zk /no/such/eval.tsv 2>&1 >/dev/null");
  EXPECT_EQ(dictionary.status, 1);
  EXPECT_THAT(
      dictionary.output,
      ::testing::StartsWith("kestrune_eval: cannot read the dictionary /no/such/dict.zk: "));
}

TEST(EvalTool, TheRepositorysSampleRunsOnTheSampleDictionary) {
  const EvalRun sample = run_eval("--dict '" + std::string(KESTRUNE_SAMPLE_DICT) + "' --quiet '" +
                                  KESTRUNE_EVAL_SAMPLE + "' 2>/dev/null");
  EXPECT_EQ(sample.status, 0);
  EXPECT_THAT(sample.output, ::testing::StartsWith("sentences: 52\n"));
}

// A folder of this run's own: test programs may run side by side on one scratch folder. Empty
// when it cannot be made.
std::filesystem::path own_scratch_folder(const std::string& name) {
  namespace fs = std::filesystem;
  fs::create_directories(KESTRUNE_E2E_SCRATCH);
  std::string pattern = (fs::path(KESTRUNE_E2E_SCRATCH) / (name + "-XXXXXX")).string();
  return ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
}

// A domain name the folder does not hold is an error that names it and the names there are;
// a name it holds is loaded.
TEST(EvalTool, AnUnknownDomainIsNamedWithTheDomainsThatExist) {
  namespace fs = std::filesystem;
  const fs::path folder = own_scratch_folder("eval-domains");
  ASSERT_FALSE(folder.empty());
  for (const char* name : {"law.tsv", "medicine.tsv"}) {
    std::ofstream(folder / name) << "法院\tfa'yuan\t100\n";
  }
  const std::string common = "--dict '" + std::string(KESTRUNE_SAMPLE_DICT) + "' --dicts '" +
                             folder.string() + "' --quiet ";
  const EvalRun unknown =
      run_eval(common + "--domains law,nosuch '" + KESTRUNE_EVAL_SAMPLE + "' 2>&1 >/dev/null");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.output, "kestrune_eval: no domain dictionary nosuch in " + folder.string() +
                                " (it has: law, medicine)\n");
  const EvalRun known =
      run_eval(common + "--domains law '" + KESTRUNE_EVAL_SAMPLE + "' 2>&1 >/dev/null");
  EXPECT_EQ(known.status, 0);
  EXPECT_THAT(known.output, ::testing::HasSubstr("extra dictionaries: 1\n"));
  // Without the folder the names name nothing.
  EXPECT_EQ(run_eval("--dict '" + std::string(KESTRUNE_SAMPLE_DICT) + "' --domains law '" +
                     KESTRUNE_EVAL_SAMPLE + "' 2>/dev/null")
                .status,
            2);
  fs::remove_all(folder);
}

// The English word list beside the dictionary is loaded unless another is named, so a word typed
// after a pinyin head is measured as the server offers it; a list that cannot be parsed ends the
// run, as it ends the server's start-up.
TEST(EvalTool, TheEnglishWordListBesideTheDictionaryIsLoaded) {
  namespace fs = std::filesystem;
  const fs::path folder = own_scratch_folder("eval-english");
  ASSERT_FALSE(folder.empty());
  std::ofstream(folder / "dict.tsv") << "你好\tni hao\t900\n";
  std::ofstream(folder / "english.tsv") << "view\tview\t5000\n";
  std::ofstream(folder / "other.tsv") << "View\tview\t5000\n";
  std::ofstream(folder / "bad.tsv") << "view\tview\tmany\n";
  std::ofstream(folder / "input.tsv") << "nihaoview\t你好view\n";
  const std::string common = "--dict '" + (folder / "dict.tsv").string() + "' ";
  const std::string input = " '" + (folder / "input.tsv").string() + "' 2>&1";
  const struct {
    std::string_view name;
    std::string options;
    int status;
    std::vector<std::string> wanted;
  } cases[] = {
      {"beside the dictionary",
       "",
       0,
       {"English words: 1 (" + (folder / "english.tsv").string() + ")\n",
        "ok\tnihaoview\t你好view\t你好view\n"}},
      {"named",
       "--english '" + (folder / "other.tsv").string() + "'",
       0,
       {"English words: 1 (" + (folder / "other.tsv").string() + ")\n",
        "XX\tnihaoview\t你好view\t你好View\n"}},
      {"cannot be parsed",
       "--english '" + (folder / "bad.tsv").string() + "'",
       1,
       {"kestrune_eval: cannot read the English word list " + (folder / "bad.tsv").string() +
        ": "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EvalRun run = run_eval(common + c.options + input);
    EXPECT_EQ(run.status, c.status);
    for (const std::string& text : c.wanted) {
      EXPECT_THAT(run.output, ::testing::HasSubstr(text));
    }
  }
  fs::remove_all(folder);
}

} // namespace kestrune::e2e::eval_tool_test
