// The start-up's choice of data files under a data root: generated files first, then the
// assets, the environment overrides, and what is left out when it is not a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>

#include "apps/server/startup/data_files.h"
#include "tests/support/temp_dir.h"

namespace kestrune::server {
namespace {

namespace fs = std::filesystem;

// Builds a data root in a temporary folder, lets choose_data_files pick from it and compares the
// paths in the resulting AssemblySpec. A test lays out files with touch, describes the root with
// inputs and names the expected paths with at. GoogleTest makes a new fixture object for each
// test, so files touched in one test are not there in the next. The files hold only a placeholder
// letter, so the choice has to rest on which paths exist, not on what the files contain.
class DataFilesTest : public ::testing::Test {
protected:
  // Makes the parent folders first, so a test can name a nested path in one call. This also brings
  // folders such as data/generated/dicts into being as a side effect, which the tests use.
  void touch(const std::string& relative) {
    const fs::path path = root_.path() / relative;
    fs::create_directories(path.parent_path());
    root_.write(relative, "x");
  }
  // Returns a fresh value each time, so a test can change its copy. The dictionary and glossary
  // overrides are not named here and keep their defaults; EnvironmentOverrides sets them
  // afterwards.
  DataFileInputs inputs(core::Language language = core::Language::English) const {
    return DataFileInputs{.data_root = root_.path(),
                          .user_folder = root_.path() / "user" / "Kestrune",
                          .learning_language = language,
                          .dictionaries = {.domains = {"idioms", "medicine"}, .disabled = {"old"}},
                          .input_log = false};
  }
  fs::path at(const std::string& relative) const { return root_.path() / relative; }

  // The paths from at and inputs point into this folder, so they are useful only while the fixture
  // lives.
  testing::TempDir root_;
};

TEST_F(DataFilesTest, AnEmptyRootGivesTheSampleDictionaryAndNothingElse) {
  const AssemblySpec spec = choose_data_files(inputs());
  EXPECT_EQ(spec.dictionary, at("assets/sample/dict.tsv")); // not checked for existence
  EXPECT_EQ(spec.glossary, std::nullopt);
  EXPECT_EQ(spec.english_glossary, std::nullopt);
  EXPECT_EQ(spec.english_words, std::nullopt);
  EXPECT_TRUE(spec.emoji_tables.empty());
  // Wrapped in LanguageModelChoice so that the comparison covers which kind of model was chosen as
  // well as its paths.
  EXPECT_EQ(spec.language_model, LanguageModelChoice(NoLanguageModel{}));
  EXPECT_EQ(spec.installed_dictionaries, std::nullopt);
  // The inputs pass through unchanged.
  EXPECT_EQ(spec.level_tables, at("assets/levels"));
  EXPECT_EQ(spec.user_folder, at("user/Kestrune"));
  EXPECT_EQ(spec.learning_language, core::Language::English);
  EXPECT_EQ(spec.dictionaries.domains, (std::vector<std::string>{"idioms", "medicine"}));
  EXPECT_EQ(spec.dictionaries.disabled, (std::vector<std::string>{"old"}));
  EXPECT_FALSE(spec.input_log);
}

TEST_F(DataFilesTest, GeneratedFilesArePreferredToAssets) {
  // The dictionary and both glossaries exist as generated file and as asset, and the language
  // model as container and as text pair, so those expectations prove a preference. The English
  // word list and the emoji tables have one source each.
  for (const char* file :
       {"data/generated/dict.zk", "data/generated/glossary-ja.zk", "data/generated/glossary-zh.zk",
        "data/generated/english.tsv", "data/generated/lm.zk", "data/generated/lm-unigram.tsv",
        "data/generated/lm-bigram.tsv", "data/generated/dicts/idioms.zk", "assets/sample/dict.tsv",
        "assets/glossary/glossary-ja.tsv", "assets/glossary/glossary-zh.tsv",
        "assets/emoji/emoji-zh.tsv", "assets/emoji/emoji-en.tsv"}) {
    touch(file);
  }
  // With Japanese the learning glossary is the ja file and the English glossary the zh file, so
  // mixing up the two roles would show.
  const AssemblySpec spec = choose_data_files(inputs(core::Language::Japanese));
  EXPECT_EQ(spec.dictionary, at("data/generated/dict.zk"));
  EXPECT_EQ(spec.glossary, at("data/generated/glossary-ja.zk"));
  EXPECT_EQ(spec.english_glossary, at("data/generated/glossary-zh.zk"));
  EXPECT_EQ(spec.english_words, at("data/generated/english.tsv"));
  // The container wins although both halves of the text pair are there too.
  EXPECT_EQ(spec.language_model,
            LanguageModelChoice(LanguageModelContainer{at("data/generated/lm.zk")}));
  // The spec names the folder, not the idioms.zk inside it.
  EXPECT_EQ(spec.installed_dictionaries, at("data/generated/dicts"));
  // Vectors compare in order, so the Chinese table must come before the English one.
  EXPECT_EQ(spec.emoji_tables, (std::vector<fs::path>{at("assets/emoji/emoji-zh.tsv"),
                                                      at("assets/emoji/emoji-en.tsv")}));
}

TEST_F(DataFilesTest, AssetsAndTheTextLanguageModelStandIn) {
  for (const char* file : {"assets/glossary/glossary-en.tsv", "assets/glossary/glossary-zh.tsv",
                           "assets/emoji/emoji-en.tsv", "data/generated/lm-unigram.tsv",
                           "data/generated/lm-bigram.tsv"}) {
    touch(file);
  }
  // A file named like the folder of domain dictionaries is no folder.
  touch("data/generated/dicts");
  const AssemblySpec spec = choose_data_files(inputs());
  // This file was not touched in this test; the sample path is the last resort and comes back
  // without a check.
  EXPECT_EQ(spec.dictionary, at("assets/sample/dict.tsv"));
  EXPECT_EQ(spec.glossary, at("assets/glossary/glossary-en.tsv"));
  EXPECT_EQ(spec.english_glossary, at("assets/glossary/glossary-zh.tsv"));
  // The missing emoji-zh.tsv is dropped and the remaining table is kept, so one absent table does
  // not empty the list.
  EXPECT_EQ(spec.emoji_tables, (std::vector<fs::path>{at("assets/emoji/emoji-en.tsv")}));
  EXPECT_EQ(spec.language_model,
            LanguageModelChoice(LanguageModelTextPair{at("data/generated/lm-unigram.tsv"),
                                                      at("data/generated/lm-bigram.tsv")}));
  EXPECT_EQ(spec.installed_dictionaries, std::nullopt);

  // Chinese as the learning language: both glossary roles name the same file.
  const AssemblySpec chinese = choose_data_files(inputs(core::Language::Chinese));
  EXPECT_EQ(chinese.glossary, at("assets/glossary/glossary-zh.tsv"));
  EXPECT_EQ(chinese.english_glossary, chinese.glossary);
}

// The bigram file is absent. A unigram file alone gives no text pair, and the choice falls to
// NoLanguageModel as if neither file were there.
TEST_F(DataFilesTest, HalfATextLanguageModelIsNone) {
  touch("data/generated/lm-unigram.tsv");
  EXPECT_EQ(choose_data_files(inputs()).language_model, LanguageModelChoice(NoLanguageModel{}));
}

TEST_F(DataFilesTest, EnvironmentOverrides) {
  // The generated dictionary and the English glossary exist so that each override has an installed
  // file to win against.
  touch("data/generated/dict.zk");
  touch("assets/glossary/glossary-en.tsv");
  touch("mine/glossary.tsv");
  fs::create_directories(at("a-folder"));

  DataFileInputs in = inputs();
  // The dictionary override is taken as it stands, existing or not.
  in.dictionary_override = at("missing/dict.tsv").string();
  in.glossary_override = at("mine/glossary.tsv").string();
  AssemblySpec spec = choose_data_files(in);
  EXPECT_EQ(spec.dictionary, at("missing/dict.tsv"));
  EXPECT_EQ(spec.glossary, at("mine/glossary.tsv"));

  // A glossary override that is not a file means no glossary, not the installed one.
  for (const fs::path& not_a_file : {at("a-folder"), at("missing.tsv")}) {
    // The folder exists but is no file, and missing.tsv does not exist at all. Both must give
    // nullopt even though glossary-en.tsv is there to fall back on.
    in.glossary_override = not_a_file.string();
    EXPECT_EQ(choose_data_files(in).glossary, std::nullopt) << not_a_file;
  }
}

// The folder u/Kestrune is never created here, so the result is a plain join of names that does
// not depend on the disk; no user folder gives no dictionaries folder.
TEST(UserDictionariesFolder, IsDictsInTheUserFolder) {
  EXPECT_EQ(user_dictionaries_folder(fs::path("u") / "Kestrune"),
            fs::path("u") / "Kestrune" / "dicts");
  EXPECT_EQ(user_dictionaries_folder(std::nullopt), std::nullopt);
}

} // namespace
} // namespace kestrune::server
