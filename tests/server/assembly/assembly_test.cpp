/*
 * Writes small data files into a temporary folder, assembles an engine from them and checks what
 * was installed, what was logged and which failure came back. The first tests cover the helpers
 * that choose files and load tables; the later ones pass an AssemblySpec through assemble_engine.
 * The fixture supplies the folder, a fake clock and a log capture, and the spec builders give a
 * working minimum to which a test adds good or broken files. Some broken inputs end the assembly
 * with an AssemblyError, while others only log a record and leave their part out.
 */
#include "apps/server/assembly/assembly.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/base/clock.h"
#include "kestrune/base/log.h"
#include "kestrune/base/path.h"
#include "kestrune/core/engine/components/ngram_model.h"
#include "kestrune/format/container.h"
#include "kestrune/learning/frequency_learner.h"
#include "kestrune/learning/input_log.h"
#include "kestrune/learning/usage_stats.h"
#include "kestrune/learning/vocabulary_book.h"
#include "kestrune/translate/glossary.h"
#include "kestrune/translate/layered_translator.h"
#include "kestrune/translate/level_table.h"
#include "tests/support/temp_dir.h"

namespace kestrune::server {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The log capture may also hold records from other parts of the program; the helpers below keep
// only those with this target, so exact message lists stay stable.
constexpr std::string_view kTarget = "kestrune_windows_server::assembly";
// Two valid entries, the source of the count of 2 that the tests expect from the loader and from
// the log.
constexpr std::string_view kDictionaryTsv = "你好\tni hao\t10\n我\two\t5\n";

// A data root and a user folder in one temporary folder.
class AssemblyTest : public ::testing::Test {
protected:
  // Creates the parent folders as needed and returns the full path, so a call can stand directly
  // in a spec or a table. Binary mode keeps line breaks and invalid bytes exactly as given. The
  // stream is a temporary and closes at the end of its statement, so the file is complete before
  // it is used.
  std::filesystem::path put(std::string_view relative, std::string_view bytes) const {
    const auto path = dir_.path() / base::path_from_utf8(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
  }
  // Only names a path and creates nothing, which makes it the way to point at a missing file.
  std::filesystem::path path(std::string_view relative) const {
    return dir_.path() / base::path_from_utf8(relative);
  }
  std::filesystem::path root() const { return dir_.path() / "root"; }
  std::filesystem::path user() const { return dir_.path() / "user"; }

  // Only the main dictionary, no user folder.
  AssemblySpec minimal_spec() const {
    // Writes the dictionary again on each call, to the same place, so a test may ask for several
    // specs in a loop.
    AssemblySpec spec;
    spec.dictionary = put("root/assets/sample/dict.tsv", kDictionaryTsv);
    return spec;
  }
  // Creates the user folder but leaves `input_log` at its default. That default is on: tests that
  // do not touch the flag still expect the log to be announced.
  AssemblySpec spec_with_user() const {
    AssemblySpec spec = minimal_spec();
    std::filesystem::create_directories(user());
    spec.user_folder = user();
    return spec;
  }

  // Uses the fixture's clock, which no test moves, so durations in the log come out as 0.
  std::expected<core::Engine, AssemblyError> assemble(const AssemblySpec& spec) const {
    return assemble_engine(spec, clock_);
  }

  // The events of the assembly with `message`.
  std::vector<base::LogRecord> events(std::string_view message) const {
    // Keeps the order of the capture, so a test can match the first warning to the first broken
    // file.
    std::vector<base::LogRecord> found;
    for (auto& record : logs_->with_message(message)) {
      if (record.target == kTarget) {
        found.push_back(std::move(record));
      }
    }
    return found;
  }
  // The messages of the assembly in the order they were logged, for tests that check the sequence
  // or that there was none.
  std::vector<std::string> messages() const {
    std::vector<std::string> found;
    for (const auto& record : logs_->records()) {
      if (record.target == kTarget) {
        found.push_back(record.message);
      }
    }
    return found;
  }
  // A missing field turns into a visible text, so the comparison fails with a readable message
  // instead of following a null pointer.
  static std::string field(const base::LogRecord& record, std::string_view name) {
    const std::string* value = record.field(name);
    return value ? *value : "<absent>";
  }

  // GoogleTest builds a new fixture for each test, so folder, clock and log start fresh. Inside a
  // loop they are shared by the cases, which is why such tests clear the log or make a folder of
  // their own.
  testing::TempDir dir_;
  base::FakeClock clock_;
  base::ScopedLogCapture logs_;
};

// --- File choices ---------------------------------------------------------------------------

TEST_F(AssemblyTest, DataFilesAreFoundOnlyWhenTheyAreFiles) {
  put("root/data/generated/english.tsv", "hello\n");
  put("root/assets/emoji/emoji-zh.tsv", "");
  // Folders with the names of data files: a helper that asked only whether the path exists would
  // return them.
  std::filesystem::create_directories(root() / "data/generated/folder.tsv");
  std::filesystem::create_directories(root() / "assets/folder.tsv");

  EXPECT_EQ(generated_file_if_exists(root(), "english.tsv"),
            root() / "data" / "generated" / "english.tsv");
  EXPECT_EQ(asset_file_if_exists(root(), "emoji/emoji-zh.tsv"),
            root() / "assets" / "emoji" / "emoji-zh.tsv");
  EXPECT_EQ(generated_file_if_exists(root(), "missing.tsv"), std::nullopt);
  EXPECT_EQ(generated_file_if_exists(root(), "folder.tsv"), std::nullopt);
  EXPECT_EQ(asset_file_if_exists(root(), "folder.tsv"), std::nullopt);
  // Each helper looks in its own folder only.
  EXPECT_EQ(asset_file_if_exists(root(), "english.tsv"), std::nullopt);
}

TEST_F(AssemblyTest, GlossaryChoicePrefersTheGeneratedContainerOfTheLanguage) {
  // English has both a container and a text table, and the container wins; Japanese has only the
  // text table and falls back to it. Chinese has neither, which gives no path rather than the
  // table of another language.
  put("root/data/generated/glossary-en.zk", "x");
  put("root/assets/glossary/glossary-en.tsv", "x");
  put("root/assets/glossary/glossary-ja.tsv", "x");

  EXPECT_EQ(glossary_path_for_language(root(), core::Language::English),
            root() / "data" / "generated" / "glossary-en.zk");
  EXPECT_EQ(glossary_path_for_language(root(), core::Language::Japanese),
            root() / "assets" / "glossary" / "glossary-ja.tsv");
  EXPECT_EQ(glossary_path_for_language(root(), core::Language::Chinese), std::nullopt);
}

TEST_F(AssemblyTest, EmojiTablesAreChineseThenEnglishWhenPresent) {
  struct Case {
    bool zh;
    bool en;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {false, false, {}},
      {true, false, {"emoji-zh.tsv"}},
      {false, true, {"emoji-en.tsv"}},
      {true, true, {"emoji-zh.tsv", "emoji-en.tsv"}},
  };
  for (const Case& c : cases) {
    // Each case gets its own folder, for a table written by an earlier case would otherwise still
    // be found.
    testing::TempDir folder;
    const auto emoji = folder.path() / "assets" / "emoji";
    std::filesystem::create_directories(emoji);
    if (c.zh)
      folder.write("assets/emoji/emoji-zh.tsv", "");
    if (c.en)
      folder.write("assets/emoji/emoji-en.tsv", "");
    // Built in the order of the expected names, and the comparison is by position. The order
    // matters beyond this test, since the tables are merged in it and the first one decides which
    // emoji come first.
    std::vector<std::filesystem::path> expected;
    for (const auto& name : c.expected)
      expected.push_back(emoji / name);
    EXPECT_EQ(emoji_table_paths(folder.path()), expected) << "zh=" << c.zh << " en=" << c.en;
  }
}

TEST_F(AssemblyTest, LanguageModelChoice) {
  struct Case {
    std::vector<std::string> files;
    std::string expected; // "container", "pair" or "none"
  };
  // The container is taken even when the text pair lies beside it. The pair counts only when
  // complete: unigrams without bigrams, or the reverse, give no model at all. The files are empty,
  // so the choice rests on their presence and not on their content.
  const Case cases[] = {
      {{"lm.zk", "lm-unigram.tsv", "lm-bigram.tsv"}, "container"},
      {{"lm.zk"}, "container"},
      {{"lm-unigram.tsv", "lm-bigram.tsv"}, "pair"},
      {{"lm-unigram.tsv"}, "none"},
      {{"lm-bigram.tsv"}, "none"},
      {{}, "none"},
  };
  for (const Case& c : cases) {
    testing::TempDir folder;
    for (const auto& name : c.files)
      folder.write(name, "");
    const LanguageModelChoice choice = choose_language_model_files(folder.path());
    // The alternative for "none" is the starting value, and only the other two names replace it.
    LanguageModelChoice expected = NoLanguageModel{};
    if (c.expected == "container") {
      expected = LanguageModelContainer{folder / "lm.zk"};
    } else if (c.expected == "pair") {
      expected = LanguageModelTextPair{folder / "lm-unigram.tsv", folder / "lm-bigram.tsv"};
    }
    EXPECT_EQ(choice, expected) << ::testing::PrintToString(c.files);
  }

  // A folder named lm.zk is no container: the pair beside it is taken.
  testing::TempDir folder;
  std::filesystem::create_directories(folder / "lm.zk");
  folder.write("lm-unigram.tsv", "");
  folder.write("lm-bigram.tsv", "");
  EXPECT_EQ(choose_language_model_files(folder.path()),
            LanguageModelChoice(
                LanguageModelTextPair{folder / "lm-unigram.tsv", folder / "lm-bigram.tsv"}));
}

// --- Loaders ---------------------------------------------------------------------------------

TEST_F(AssemblyTest, LoadDictionaryPathReadsTextAndReportsEachFailure) {
  const auto good = put("good.tsv", kDictionaryTsv);
  // A plain text dictionary carries no metadata, so the field is empty rather than filled with
  // blanks.
  auto loaded = load_dictionary_path(good);
  ASSERT_TRUE(loaded.has_value()) << to_string(loaded.error());
  EXPECT_EQ(loaded->entry_count(), 2u);
  EXPECT_EQ(loaded->metadata(), std::nullopt);

  struct Case {
    std::filesystem::path path;
    dictionary::DictionaryError::Kind kind;
    std::string text_prefix;
  };
  std::filesystem::create_directories(path("folder.tsv"));
  const Case cases[] = {
      {path("missing.tsv"), dictionary::DictionaryError::Kind::Io, "failed to read dictionary: "},
      {path("folder.tsv"), dictionary::DictionaryError::Kind::Io, "failed to read dictionary: "},
      {put("latin1.tsv", "caf\xe9\tka fei\n"), dictionary::DictionaryError::Kind::Io,
       "failed to read dictionary: "},
      {put("bad.tsv", "你好\tni hao\n我\n"), dictionary::DictionaryError::Kind::Parse,
       "line 2: missing pinyin"},
      // The container magic and nothing behind it: read as a container, never as text.
      {put("short.zk", format::kContainerMagic), dictionary::DictionaryError::Kind::Format,
       "dictionary file: "},
  };
  for (const Case& c : cases) {
    auto result = load_dictionary_path(c.path);
    ASSERT_FALSE(result.has_value()) << c.path;
    EXPECT_EQ(result.error().kind, c.kind) << c.path;
    // Only the start of the text is compared, because the rest may hold the system's own wording
    // of the failure.
    EXPECT_THAT(dictionary::to_string(result.error()), StartsWith(c.text_prefix)) << c.path;
  }
}

TEST_F(AssemblyTest, ReadAndParseFileGivesTheTableOrAnIoError) {
  // The heading line is skipped, and the two spaces between the emoji leave no empty entry in the
  // list.
  auto table = read_and_parse_file(put("e.tsv", "# emoji\n开心\t😄  😊\n"));
  ASSERT_TRUE(table.has_value()) << to_string(table.error());
  EXPECT_THAT(table->lookup("开心"), ElementsAre("😄", "😊"));

  auto malformed = read_and_parse_file(put("bad.tsv", "开心\t😄\n\n哭\n"));
  ASSERT_FALSE(malformed.has_value());
  EXPECT_EQ(malformed.error().kind, EmojiFileError::Kind::InvalidData);
  EXPECT_EQ(to_string(malformed.error()), "emoji table line 3: malformed entry");

  auto missing = read_and_parse_file(path("missing.tsv"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, EmojiFileError::Kind::Io);
  EXPECT_FALSE(to_string(missing.error()).empty());
}

TEST(AssemblyErrorTest, DisplayIsThePrefixAndTheUnderlyingText) {
  // The three errors are built by hand, without files, so the exact wording can be tested. Each
  // layer adds its own prefix: the kind gives "load dictionary: ", the dictionary error adds
  // "failed to read dictionary: ", and the cause comes last.
  const AssemblyError dictionary_error{AssemblyError::Kind::Dictionary,
                                       dictionary::DictionaryError::io("disk on fire")};
  const AssemblyError glossary_error{AssemblyError::Kind::Glossary,
                                     translate::TranslateError::parse(3, "missing senses")};
  const AssemblyError model_error{
      AssemblyError::Kind::LanguageModel,
      lm::LanguageModelError::bad_line(lm::kUnigramFileName, lm::kCountNotNumber, 2)};

  EXPECT_EQ(to_string(dictionary_error),
            "load dictionary: failed to read dictionary: disk on fire");
  EXPECT_EQ(to_string(glossary_error), "load glossary: line 3: missing senses");
  EXPECT_EQ(to_string(model_error),
            "load language model: bad line 2 in lm-unigram.tsv: count is not a number");
}

// --- The assembly ----------------------------------------------------------------------------

TEST_F(AssemblyTest, EverythingPresentIsLoadedInOrderAndInstalled) {
  // A spec with every optional part, each file just large enough to give a count that can be
  // recognised in the log and in the engine.
  AssemblySpec spec = spec_with_user();
  // The heading line is not counted, so two words are learned. The personal glossary on the next
  // line works the same way and gives one entry.
  put("user/user.tsv", "# header\n你好\t3\n我\t1\n");
  put("user/user-glossary-en.tsv", "# personal\n猫\tcat\n");
  spec.glossary = put("root/assets/glossary/glossary-en.tsv", "苹果\tn. apple\n");
  spec.english_glossary = put("root/assets/glossary/glossary-zh.tsv", "apple\tn. 苹果\n");
  spec.english_words = put("root/data/generated/english.tsv", "hello\nworld\thello2\t7\n");
  spec.emoji_tables = {put("root/assets/emoji/emoji-zh.tsv", "开心\t😄\n")};
  spec.language_model =
      LanguageModelTextPair{put("root/data/generated/lm-unigram.tsv", "我\t10\n们\t5\n"),
                            put("root/data/generated/lm-bigram.tsv", "我\t们\t3\n")};
  // `level_tables` names a folder, not a file, hence the parent of the path that was written.
  spec.level_tables = put("root/assets/levels/levels-en.tsv", "apple\tA1\n").parent_path();

  auto engine = assemble(spec);
  ASSERT_TRUE(engine.has_value()) << to_string(engine.error());

  // The exact list fixes both the order and the silence: the learning glossary and the level
  // tables load without a message of their own when all goes well.
  EXPECT_THAT(messages(), ElementsAre("词库与学习数据已加载", "个人释义表已加载", "输入日志开着",
                                      "英→中释义表已加载", "英文词表已加载", "emoji 表已加载",
                                      "语言模型已加载"));
  for (const auto& record : logs_->records()) {
    if (record.target == kTarget) {
      EXPECT_EQ(record.level, base::LogLevel::Info) << record.message;
    }
  }
  // `at(0)` throws if the event is absent, which ends the test there instead of reading past an
  // empty vector.
  const auto loaded = events("词库与学习数据已加载").at(0);
  EXPECT_EQ(field(loaded, "entries"), "2");
  EXPECT_EQ(field(loaded, "learned"), "2");
  EXPECT_EQ(field(loaded, "dictionary_ms"), "0"); // the fake clock stands still
  const auto personal = events("个人释义表已加载").at(0);
  EXPECT_EQ(field(personal, "language"), "en");
  EXPECT_EQ(field(personal, "entries"), "1");
  EXPECT_EQ(field(events("输入日志开着").at(0), "path"),
            base::path_to_utf8(user() / "input-log.jsonl"));
  EXPECT_EQ(field(events("英→中释义表已加载").at(0), "glosses"), "1");
  EXPECT_EQ(field(events("英文词表已加载").at(0), "words"), "2");
  EXPECT_EQ(field(events("emoji 表已加载").at(0), "words"), "1");
  const auto model = events("语言模型已加载").at(0);
  EXPECT_EQ(field(model, "words"), "2");
  EXPECT_EQ(field(model, "bigrams"), "1");
  EXPECT_EQ(field(model, "load_ms"), "0");

  // The engine hands out base types, so the cast is what tells the real learner from another
  // implementation. The assertion has to come before the first use of the pointer.
  const auto* learner = dynamic_cast<const learning::FrequencyLearner*>(&engine->learner());
  ASSERT_NE(learner, nullptr);
  EXPECT_EQ(learner->path(), user() / "user.tsv");
  const auto* translator = dynamic_cast<const translate::LayeredTranslator*>(&engine->translator());
  ASSERT_NE(translator, nullptr);
  EXPECT_EQ(translator->language(), core::Language::English);
  EXPECT_EQ(translator->personal_glossary().path(), user() / "user-glossary-en.tsv");
  // 苹果 is only in the learning glossary and 猫 only in the personal one, so the two lookups
  // together prove that both layers are asked.
  EXPECT_TRUE(translator->lookup_gloss("苹果").has_value());
  EXPECT_TRUE(translator->lookup_gloss("猫").has_value());
  // A second glossary, apart from the translator: its language is Chinese because it explains
  // English words in Chinese, while the translator above gives English for Chinese words.
  const auto* glossary = dynamic_cast<const translate::GlossTable*>(&engine->glossary());
  ASSERT_NE(glossary, nullptr);
  EXPECT_EQ(glossary->language(), core::Language::Chinese);
  const auto* usage = dynamic_cast<const learning::UsageStats*>(&engine->usage_sink());
  ASSERT_NE(usage, nullptr);
  EXPECT_EQ(usage->path(), user() / "usage.tsv");
  const auto* book = dynamic_cast<const learning::VocabularyBook*>(&engine->vocabulary_tracker());
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->path(), user() / "user-vocab.tsv");
  ASSERT_EQ(book->level_tables().size(), 1u);
  EXPECT_EQ(book->level_tables()[0].first, core::Language::English);
  // Levels are stored as positions on the scale of the language, counted from 0, so A1 comes back
  // as 0.
  EXPECT_EQ(translate::level_of_word(book->level_tables()[0].second, "apple"), 0u);
  EXPECT_TRUE(engine->input_log().is_open());
  ASSERT_TRUE(engine->english_words.has_value());
  EXPECT_EQ(engine->english_words->size(), 2u);
  ASSERT_TRUE(engine->emoji_table.has_value());
  EXPECT_THAT(engine->emoji_table->lookup("开心"), ElementsAre("😄"));
  const auto* ngram = dynamic_cast<const core::BigramNgramModel*>(&engine->ngram_model());
  ASSERT_NE(ngram, nullptr);
  EXPECT_EQ(ngram->model().word_count(), 2u);
  // The test did not create this folder; the assembly makes it, ready for the user's own
  // dictionaries.
  EXPECT_TRUE(std::filesystem::is_directory(user() / "dicts"));
}

TEST_F(AssemblyTest, WithoutAUserFolderEveryUserRecordStaysANoOp) {
  AssemblySpec spec = minimal_spec();
  // The flag is on and the level tables are given, yet without a user folder neither the input log
  // nor the vocabulary book may appear.
  spec.input_log = true;
  spec.glossary = put("root/assets/glossary/glossary-en.tsv", "苹果\tn. apple\n");
  spec.level_tables = put("root/assets/levels/levels-en.tsv", "apple\tA1\n").parent_path();

  auto engine = assemble(spec);
  ASSERT_TRUE(engine.has_value()) << to_string(engine.error());

  // One message in all: nothing about the input log, and nothing about a personal glossary.
  EXPECT_THAT(messages(), ElementsAre("词库与学习数据已加载"));
  EXPECT_EQ(field(events("词库与学习数据已加载").at(0), "learned"), "0");
  const auto* learner = dynamic_cast<const learning::FrequencyLearner*>(&engine->learner());
  ASSERT_NE(learner, nullptr);
  // The learner is still a FrequencyLearner, only without a file, so its count starts at 0 and its
  // path is empty. The same holds for the personal layer of the translator below.
  EXPECT_EQ(learner->path(), std::nullopt);
  const auto* translator = dynamic_cast<const translate::LayeredTranslator*>(&engine->translator());
  ASSERT_NE(translator, nullptr);
  EXPECT_EQ(translator->personal_glossary().path(), std::nullopt);
  // Usage statistics, the vocabulary book and the language model have no form in memory here:
  // other implementations take their places, and the casts give null.
  EXPECT_EQ(dynamic_cast<const learning::UsageStats*>(&engine->usage_sink()), nullptr);
  EXPECT_EQ(dynamic_cast<const learning::VocabularyBook*>(&engine->vocabulary_tracker()), nullptr);
  EXPECT_FALSE(engine->input_log().is_open());
  EXPECT_EQ(dynamic_cast<const core::BigramNgramModel*>(&engine->ngram_model()), nullptr);
  EXPECT_FALSE(engine->english_words.has_value());
  EXPECT_FALSE(engine->emoji_table.has_value());
}

TEST_F(AssemblyTest, MainDictionaryFailuresEndTheAssemblyBeforeAnythingElse) {
  struct Case {
    std::filesystem::path dictionary;
    std::string text_prefix;
  };
  std::filesystem::create_directories(path("folder.tsv"));
  const Case cases[] = {
      {path("missing.tsv"), "load dictionary: failed to read dictionary: "},
      {path("folder.tsv"), "load dictionary: failed to read dictionary: "},
      {put("bad.tsv", "你好\n"), "load dictionary: line 1: missing pinyin"},
  };
  for (const Case& c : cases) {
    // Without this, messages of an earlier case would still be in the capture when the list is
    // checked for emptiness.
    logs_->clear();
    AssemblySpec spec = spec_with_user();
    spec.dictionary = c.dictionary;
    auto engine = assemble(spec);
    ASSERT_FALSE(engine.has_value()) << c.dictionary;
    EXPECT_EQ(engine.error().kind, AssemblyError::Kind::Dictionary);
    EXPECT_THAT(to_string(engine.error()), StartsWith(c.text_prefix));
    // Even the message about loaded data is missing, and the user folder is present in the spec,
    // so the failure comes before any step that logs.
    EXPECT_THAT(messages(), IsEmpty());
  }
}

TEST_F(AssemblyTest, LaterFatalFailuresGiveTheirKind) {
  struct Case {
    std::string name;
    // Run inside the loop, not while the table is built. Several cases write the same names under
    // g/, and each call replaces what the case before it left there.
    std::function<void(AssemblySpec&)> arrange;
    AssemblyError::Kind kind;
    std::string text;
  };
  // These failures are fatal, unlike a broken English to Chinese glossary or emoji table, which
  // later tests show as warnings. Broken English words are reported as a dictionary error, for
  // they share its kind and prefix.
  const std::vector<Case> cases = {
      {"learning glossary without senses",
       [&](AssemblySpec& s) { s.glossary = put("g/glossary-en.tsv", "# x\n苹果\n"); },
       AssemblyError::Kind::Glossary, "load glossary: line 2: missing senses"},
      {"english words with a bad frequency",
       [&](AssemblySpec& s) { s.english_words = put("g/english.tsv", "hello\thello\tmany\n"); },
       AssemblyError::Kind::Dictionary,
       "load dictionary: line 1: frequency is not a non-negative integer"},
      {"english words unreadable",
       [&](AssemblySpec& s) {
         // A folder under the name of the word list exists but cannot be read as a file, so the
         // error is about reading and not about a line.
         std::filesystem::create_directories(path("g/english-folder.tsv"));
         s.english_words = path("g/english-folder.tsv");
       },
       AssemblyError::Kind::Dictionary, "load dictionary: failed to read dictionary: "},
      {"language model pair with a bad count",
       [&](AssemblySpec& s) {
         s.language_model = LanguageModelTextPair{put("g/lm-unigram.tsv", "我\tmany\n"),
                                                  put("g/lm-bigram.tsv", "")};
       },
       AssemblyError::Kind::LanguageModel,
       "load language model: bad line 1 in lm-unigram.tsv: count is not a number"},
      {"language model container that is not one",
       [&](AssemblySpec& s) { s.language_model = LanguageModelContainer{put("g/lm.zk", "junk")}; },
       AssemblyError::Kind::LanguageModel, "load language model: language model file: "},
      // Loads that run side by side still fail in the order of the assembly.
      {"every fallible load broken",
       [&](AssemblySpec& s) {
         // All three are broken and the glossary is the one reported. The next case repairs it,
         // and then the word list comes before the language model, so the order does not depend on
         // which load finishes first.
         s.glossary = put("g/glossary-en.tsv", "苹果\n");
         s.english_words = put("g/english.tsv", "hello\thello\tmany\n");
         s.language_model = LanguageModelContainer{put("g/lm.zk", "junk")};
       },
       AssemblyError::Kind::Glossary, "load glossary: line 1: missing senses"},
      {"english words and language model broken",
       [&](AssemblySpec& s) {
         s.english_words = put("g/english.tsv", "hello\thello\tmany\n");
         s.language_model = LanguageModelContainer{put("g/lm.zk", "junk")};
       },
       AssemblyError::Kind::Dictionary,
       "load dictionary: line 1: frequency is not a non-negative integer"},
  };
  for (const Case& c : cases) {
    // A new user folder for each case, since the check at the end looks at everything in it and
    // the dicts folder of an earlier case would spoil the glossary cases.
    testing::TempDir user;
    AssemblySpec spec = minimal_spec();
    spec.user_folder = user.path();
    // Switched on so that the check below means something: an input log opened before the failure
    // would show up as a file in the user folder.
    spec.input_log = true;
    c.arrange(spec);
    auto engine = assemble(spec);
    ASSERT_FALSE(engine.has_value()) << c.name;
    EXPECT_EQ(engine.error().kind, c.kind) << c.name;
    EXPECT_THAT(to_string(engine.error()), StartsWith(c.text)) << c.name;
    // A failed attempt leaves nothing in the user folder but the dicts folder, which the
    // glossary failure comes too early to make.
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(user.path())) {
      // The set sorts the names, so the comparison does not depend on the order in which the file
      // system lists them.
      left.insert(base::path_to_utf8(entry.path().filename()));
    }
    if (c.kind == AssemblyError::Kind::Glossary) {
      EXPECT_THAT(left, IsEmpty()) << c.name;
    } else {
      EXPECT_THAT(left, ElementsAre("dicts")) << c.name;
    }
  }
}

TEST_F(AssemblyTest, UnreadableLearningDataLearnsInMemoryOnly) {
  AssemblySpec spec = spec_with_user();
  std::filesystem::create_directories(user() / "user.tsv"); // exists, cannot be read

  auto engine = assemble(spec);
  // Damaged learning data does not keep the user from typing: the assembly goes on, although the
  // record has level Error and not Warn.
  ASSERT_TRUE(engine.has_value()) << to_string(engine.error());

  const auto errors = events("学习数据读取失败，本次只在内存里学习");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].level, base::LogLevel::Error);
  EXPECT_EQ(field(errors[0], "path"), base::path_to_utf8(user() / "user.tsv"));
  EXPECT_THAT(field(errors[0], "error"),
              StartsWith("failed to read or write user learning file: "));
  const auto* learner = dynamic_cast<const learning::FrequencyLearner*>(&engine->learner());
  ASSERT_NE(learner, nullptr);
  // The empty path means that this learner has no file to save to, which is what the logged
  // message promises.
  EXPECT_EQ(learner->path(), std::nullopt);
}

TEST_F(AssemblyTest, GlossaryPathThatNamesNoFileMeansNoGlossary) {
  std::filesystem::create_directories(path("glossary-folder"));
  for (const auto& glossary : {path("missing.tsv"), path("glossary-folder")}) {
    logs_->clear();
    AssemblySpec spec = spec_with_user();
    // The personal glossary has an entry and could be read, but it is used only as a layer over a
    // learning glossary. Without one there is neither a layered translator nor a message about the
    // personal entries.
    put("user/user-glossary-en.tsv", "猫\tcat\n");
    spec.glossary = glossary;
    auto engine = assemble(spec);
    ASSERT_TRUE(engine.has_value()) << to_string(engine.error());
    EXPECT_EQ(dynamic_cast<const translate::LayeredTranslator*>(&engine->translator()), nullptr);
    EXPECT_THAT(events("个人释义表已加载"), IsEmpty());
  }
}

TEST_F(AssemblyTest, EmptyPersonalGlossaryIsNotAnnounced) {
  AssemblySpec spec = spec_with_user();
  // The file exists but holds no entries, and a message saying that zero were loaded is held back.
  put("user/user-glossary-ja.tsv", "# only the header\n");
  // The learning language decides which personal file is opened: Japanese leads to
  // user-glossary-ja.tsv, and the translator takes the same language.
  spec.learning_language = core::Language::Japanese;
  spec.glossary = put("root/assets/glossary/glossary-ja.tsv", "猫\tねこ\n");

  auto engine = assemble(spec);
  ASSERT_TRUE(engine.has_value()) << to_string(engine.error());
  EXPECT_THAT(events("个人释义表已加载"), IsEmpty());
  const auto* translator = dynamic_cast<const translate::LayeredTranslator*>(&engine->translator());
  ASSERT_NE(translator, nullptr);
  EXPECT_EQ(translator->language(), core::Language::Japanese);
  // The path is set even though the file had nothing to load, so silence in the log does not mean
  // that the personal layer is absent.
  EXPECT_EQ(translator->personal_glossary().path(), user() / "user-glossary-ja.tsv");
}

TEST_F(AssemblyTest, BrokenEnglishToChineseGlossaryOnlyWarns) {
  AssemblySpec spec = minimal_spec();
  // The line has its tabs but nothing between and after them, which counts as missing senses. The
  // same fault in the learning glossary would end the assembly; here it costs only this table.
  spec.english_glossary = put("root/assets/glossary/glossary-zh.tsv", "apple\t\t\n");

  auto engine = assemble(spec);
  ASSERT_TRUE(engine.has_value()) << to_string(engine.error());
  const auto warnings = events("英→中释义表加载失败");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, base::LogLevel::Warn);
  // The field holds the loader's own text, without the "load glossary: " prefix, which belongs to
  // an AssemblyError.
  EXPECT_EQ(field(warnings[0], "error"), "line 1: missing senses");
  EXPECT_THAT(events("英→中释义表已加载"), IsEmpty());
  EXPECT_EQ(dynamic_cast<const translate::GlossTable*>(&engine->glossary()), nullptr);
}

TEST_F(AssemblyTest, BrokenLevelTablesWarnAndAreLeftOut) {
  struct Case {
    std::string name;
    std::optional<std::string> en; // none: no file
    std::optional<std::string> ja;
    std::vector<core::Language> tables;
    std::vector<std::string> warned; // file names, with the error text's start
  };
  // The two languages are independent: a malformed Japanese table leaves the English one in use. A
  // file that does not exist is no fault and gives no warning, whereas one that exists and cannot
  // be read does.
  const std::vector<Case> cases = {
      {"both good",
       "apple\tA1\n",
       "猫\tN5\n",
       {core::Language::English, core::Language::Japanese},
       {}},
      {"japanese malformed",
       "apple\tA1\n",
       "猫\n",
       {core::Language::English},
       {"levels-ja.tsv: line 1: expected `word\\tlevel`"}},
      {"english not UTF-8",
       "caf\xe9\tA1\n",
       std::nullopt,
       {},
       {"levels-en.tsv: stream did not contain valid UTF-8"}},
      {"none present", std::nullopt, std::nullopt, {}, {}},
  };
  for (const Case& c : cases) {
    logs_->clear();
    testing::TempDir folder;
    if (c.en)
      folder.write("levels-en.tsv", *c.en);
    if (c.ja)
      folder.write("levels-ja.tsv", *c.ja);
    // The user folder is needed although the tables lie elsewhere, because the vocabulary book
    // that holds them exists only with one.
    AssemblySpec spec = spec_with_user();
    spec.level_tables = folder.path();

    auto engine = assemble(spec);
    ASSERT_TRUE(engine.has_value()) << c.name;
    const auto* book = dynamic_cast<const learning::VocabularyBook*>(&engine->vocabulary_tracker());
    // Holds for each case, including those without a single table: words are tracked even when
    // they cannot be graded.
    ASSERT_NE(book, nullptr);
    std::vector<core::Language> tables;
    for (const auto& [language, table] : book->level_tables())
      tables.push_back(language);
    EXPECT_EQ(tables, c.tables) << c.name;
    std::vector<std::string> warned;
    for (const auto& warning : events("词汇等级表读不了，不分级")) {
      EXPECT_EQ(warning.level, base::LogLevel::Warn);
      // Reduces the path to its file name, since the temporary folder differs from run to run, and
      // joins it with the error text so that one string checks both.
      warned.push_back(base::path_to_utf8(base::path_from_utf8(field(warning, "path")).filename()) +
                       ": " + field(warning, "error"));
    }
    EXPECT_EQ(warned, c.warned) << c.name;
  }
}

TEST_F(AssemblyTest, InputLogNeedsTheFlagAndAUserFolder) {
  struct Case {
    bool user_folder;
    bool flag;
    bool open;
  };
  // Both conditions must hold; each of the last two cases lacks one of them. The announcement
  // follows the same rule, so a log that is switched off is not mentioned.
  for (const Case c :
       {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    logs_->clear();
    AssemblySpec spec = c.user_folder ? spec_with_user() : minimal_spec();
    spec.input_log = c.flag;
    auto engine = assemble(spec);
    ASSERT_TRUE(engine.has_value());
    EXPECT_EQ(engine->input_log().is_open(), c.open);
    EXPECT_EQ(events("输入日志开着").size(), c.open ? 1u : 0u);
  }
}

TEST_F(AssemblyTest, InputLogThatCannotBeOpenedIsStillAnnounced) {
  AssemblySpec spec = spec_with_user();
  // A folder in the place of the log file makes opening it fail.
  std::filesystem::create_directories(user() / "input-log.jsonl");

  auto engine = assemble(spec);
  ASSERT_TRUE(engine.has_value());
  // The message says that logging is switched on, not that the file could be opened. To learn
  // whether anything is being written, ask `is_open`, as the next line does.
  EXPECT_EQ(events("输入日志开着").size(), 1u);
  EXPECT_FALSE(engine->input_log().is_open());
}

TEST_F(AssemblyTest, ExtraDictionariesComeFromTheInstalledAndTheUserFolder) {
  AssemblySpec spec = spec_with_user();
  // Like the level tables, this setting is a folder, so the parent of the written file is passed.
  spec.installed_dictionaries =
      put("root/data/generated/dicts/idioms.tsv", "一心一意\tyi xin yi yi\n").parent_path();
  put("root/data/generated/dicts/law.tsv", "法律\tfa lv\n"); // not among the domains
  // The user's folder is not bound to known names: mine.tsv is picked up, while law.tsv in the
  // installed folder is passed over. That gives the two dictionaries expected below.
  put("user/dicts/mine.tsv", "岚舟\tlan zhou\n");

  auto engine = assemble(spec);
  ASSERT_TRUE(engine.has_value());
  EXPECT_EQ(engine->extra_dictionaries.size(), 2u);
}

TEST_F(AssemblyTest, UserDictionaryFolderThatCannotBeMadeIsNoFailure) {
  AssemblySpec spec = spec_with_user();
  // A plain file under this name keeps the assembly from creating the folder. The result is simply
  // no extra dictionaries.
  put("user/dicts", "a file where the folder should be");

  auto engine = assemble(spec);
  ASSERT_TRUE(engine.has_value()) << to_string(engine.error());
  EXPECT_THAT(engine->extra_dictionaries, IsEmpty());
  // The obstacle is left as it was; the assembly must not delete a file of the user to make room
  // for its folder.
  EXPECT_TRUE(std::filesystem::is_regular_file(user() / "dicts"));
}

TEST_F(AssemblyTest, EmojiTablesMergeChineseFirstAndSkipBrokenOnes) {
  const auto zh = put("root/assets/emoji/emoji-zh.tsv", "开心\t😄 😊\n");
  const auto en = put("root/assets/emoji/emoji-en.tsv", "开心\t😊 😀\nhappy\t😀\n");
  const auto broken = put("root/assets/emoji/broken.tsv", "开心\t😄\n哭\n");

  {
    AssemblySpec spec = minimal_spec();
    spec.emoji_tables = {zh, en};
    auto engine = assemble(spec);
    ASSERT_TRUE(engine.has_value());
    ASSERT_TRUE(engine->emoji_table.has_value());
    // 😊 is in both tables and appears once, at its place in the Chinese one; the English table
    // adds only 😀 at the end. Swapping the paths in the spec would change this order.
    EXPECT_THAT(engine->emoji_table->lookup("开心"), ElementsAre("😄", "😊", "😀"));
    EXPECT_THAT(engine->emoji_table->lookup("happy"), ElementsAre("😀"));
    // Counts distinct words after merging: 开心 from both tables is one, and happy is the second.
    EXPECT_EQ(field(events("emoji 表已加载").at(0), "words"), "2");
  }
  {
    logs_->clear();
    AssemblySpec spec = minimal_spec();
    // The first line of the broken table is good and would give 😄, but a table with one malformed
    // line is dropped as a whole. The lookup below therefore shows only the two emoji of the
    // English table. A path without a file is warned about as well, unlike a missing level table.
    spec.emoji_tables = {broken, en, path("root/assets/emoji/missing.tsv")};
    auto engine = assemble(spec);
    ASSERT_TRUE(engine.has_value());
    const auto warnings = events("emoji 表加载失败，跳过");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].level, base::LogLevel::Warn);
    EXPECT_EQ(field(warnings[0], "error"), "emoji table line 2: malformed entry");
    EXPECT_EQ(field(warnings[0], "path"), base::path_to_utf8(broken));
    EXPECT_EQ(field(warnings[1], "path"),
              base::path_to_utf8(path("root/assets/emoji/missing.tsv")));
    ASSERT_TRUE(engine->emoji_table.has_value());
    EXPECT_THAT(engine->emoji_table->lookup("开心"), ElementsAre("😊", "😀"));
  }
  {
    logs_->clear();
    AssemblySpec spec = minimal_spec();
    spec.emoji_tables = {broken};
    auto engine = assemble(spec);
    ASSERT_TRUE(engine.has_value());
    // With no table left, the engine has no emoji table at all rather than an empty one, and
    // nothing is announced as loaded.
    EXPECT_FALSE(engine->emoji_table.has_value());
    EXPECT_THAT(events("emoji 表已加载"), IsEmpty());
  }
}

} // namespace
} // namespace kestrune::server
