/*
 * Checks how the learner's tables travel between memory and the TSV files beside user.tsv. Many
 * tests load a learner from a temporary folder or build one with saved_learner, change it, save,
 * and compare the files, the log messages or a second load. A table is written when it differs
 * from what was last read or written, so dirty flags and the absence of messages are checked too.
 * The failure tests put a folder where a file belongs, or leave the parent folder out.
 */
#include "kestrune/learning/learning_files.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrune/base/log.h"
#include "kestrune/base/path.h"
#include "kestrune/learning/frequency_learner.h"
#include "tests/learning/learning_test_support.h"
#include "tests/support/temp_dir.h"

namespace kestrune::learning {
namespace {

using kestrune::testing::read_all;
using kestrune::testing::TempDir;
using testing::copy_fixture;
using ::testing::ElementsAre;
using testing::file_names;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

constexpr std::string_view kLoader = "学习数据里有格式不对的行，已跳过";

// A failed load marks the test as failed with the error text, and a default learner is returned so
// that the caller can run on without touching a missing value.
FrequencyLearner load_ok(const std::filesystem::path& user_tsv) {
  auto learner = load_frequency_learner(user_tsv);
  EXPECT_TRUE(learner.has_value()) << (learner ? "" : to_string(learner.error()));
  return learner ? std::move(*learner) : FrequencyLearner();
}

// A learner with something in each table, saved to `dir`.
FrequencyLearner saved_learner(const TempDir& dir) {
  auto learner = load_ok(dir / "user.tsv");
  learner.record_choice("你好");
  learner.record_choice("你好");
  learner.record_choice("世界");
  learner.record_user_word("你好", std::vector<std::string>{"ni", "hao"});
  learner.record_english_word("Hello");
  learner.record_english_mode_word("OK");
  // With no earlier word given, this counts the pair 你好 世界 and also the triple <s> 你好 世界. The
  // sentence transition below has to come after it, because a sentence record can claim no more
  // than the n-gram has counted.
  learner.record_transition({.previous = "你好"}, "世界", 1);
  learner.record_input_choice("nihao", "你好");
  learner.record_typo("nihoa", "nihao");
  learner.record_sentence_transition("你好世界", {.previous = "你好"}, "世界", 1);
  learner.save();
  return learner;
}

TEST(LearningFiles, SiblingsLieBesideUserTsv) {
  const auto user = base::path_from_utf8("/some/folder/user.tsv");
  EXPECT_EQ(sibling_path(user, kNgramFile), base::path_from_utf8("/some/folder/user-ngram.tsv"));
}

TEST(LearningFiles, MissingFilesLoadAsEmptyTablesWithoutMessages) {
  TempDir dir;
  base::ScopedLogCapture logs;
  const auto learner = load_ok(dir / "user.tsv");
  EXPECT_THAT(logs->records(), IsEmpty());
  EXPECT_EQ(learner.path(), std::optional(dir / "user.tsv"));
  EXPECT_THAT(learner.choice_counts(), IsEmpty());
  // While nothing is learned the personal n-gram is a null pointer, not an empty table, so a
  // caller has to test it before use.
  EXPECT_EQ(learner.personal_ngram(), nullptr);
  EXPECT_THAT(file_names(dir.path()), IsEmpty());
}

// A hand-edited folder: CRLF, blanks around fields, '+' counts, repeated keys, a byte-order
// mark, a last line without LF, and bad rows in every file.
TEST(LearningFiles, LoadsAHandEditedFolder) {
  TempDir dir;
  const auto user_tsv = copy_fixture("hand_edited", dir);
  base::ScopedLogCapture logs;
  const FrequencyLearner learner = load_ok(user_tsv);

  // A count of 0 is a valid row and stays in the table, which is why 零 is listed; a word that was
  // skipped would be absent from the map.
  EXPECT_THAT(learner.choice_counts(), UnorderedElementsAre(Pair("字", 4u), Pair("你好", 5u),
                                                            Pair("世界", 7u), Pair("零", 0u)));
  EXPECT_THAT(learner.user_words(), ElementsAre(Pair("世界", "shi jie"), Pair("你好", "ni hao")));
  ASSERT_NE(learner.user_dictionary(), nullptr);
  EXPECT_EQ(learner.user_dictionary()->entry_count(), 2u);
  EXPECT_EQ(learner.ngram().count(std::nullopt, "我"), 2u);
  EXPECT_EQ(learner.ngram().count("我", "们"), 3u);
  EXPECT_EQ(learner.ngram().pair_count(), 3u);
  EXPECT_EQ(learner.input_choice_count("nihao", "你好"), 3u);
  EXPECT_EQ(learner.raw_input_count("nihao"), 1u);
  EXPECT_EQ(learner.input_choice_count("shijie", "视界"), 2u);
  EXPECT_EQ(learner.input_choice_count("shijie", "世界"), 0u);
  EXPECT_EQ(learner.input_choice_pairs(), 3u);
  // The map key is the lower-case form and the spelling to show is kept in the value, so a lookup
  // by "hello" finds HELLO.
  EXPECT_THAT(learner.english(), ElementsAre(Pair("hello", EnglishWord{"HELLO", 5})));
  ASSERT_NE(learner.english_words(), nullptr);
  EXPECT_EQ(learner.english_words()->word_for_key("hello"),
            std::optional<std::string_view>("HELLO"));
  EXPECT_EQ(learner.typo_count("nihoa", "nihao"), 2u);
  EXPECT_EQ(learner.typo_count("nihoa", "niaho"), 1u);

  std::vector<std::pair<std::string, std::string>> warnings;
  for (const auto& record : logs->with_message(kLoader)) {
    EXPECT_EQ(record.level, base::LogLevel::Warn);
    EXPECT_EQ(record.target, "kestrune_learning::frequency_learner");
    warnings.emplace_back(std::filesystem::path(*record.field("path")).filename().string(),
                          *record.field("skipped"));
  }
  // ElementsAre also fixes the order in which the files are reported. A file gives one warning
  // with the number of its skipped rows, not one warning per row.
  EXPECT_THAT(warnings, ElementsAre(Pair("user.tsv", "4"), Pair("user-words.tsv", "2"),
                                    Pair("user-ngram.tsv", "1"), Pair("user-choices.tsv", "1"),
                                    Pair("user-english.tsv", "1"), Pair("user-typos.tsv", "1")));
  // Skipping bad rows does not make these tables dirty, so loading alone gives no reason to
  // rewrite the user's file.
  for (const auto table : {FrequencyLearner::Table::Choices, FrequencyLearner::Table::Typos}) {
    EXPECT_FALSE(learner.is_dirty(table));
  }
}

// What a hand-edited file held survives the next save of its table, zero counts included.
TEST(LearningFiles, AHandEditedFileIsWrittenBackInItsOwnForm) {
  TempDir dir;
  const auto user_tsv = copy_fixture("hand_edited", dir);
  auto learner = load_ok(user_tsv);
  learner.record_choice("字");
  learner.record_english_word("hello");
  learner.save();
  // 字 goes from 4 to 5 and ties with 你好, so byte order decides and 你好 comes first. The \\t in this
  // header is a backslash and a letter, not a tab. In the English file HELLO goes from 5 to 6 and
  // keeps its spelling, although "hello" was recorded.
  EXPECT_EQ(read_all(user_tsv), "# 岚舟用户词频：词\\t选择次数\n"
                                "世界\t7\n"
                                "你好\t5\n"
                                "字\t5\n"
                                "零\t0\n");
  EXPECT_EQ(read_all(dir / "user-english.tsv"), "# 岚舟个人英文词：词\\t次数\n"
                                                "HELLO\t6\n");
}

TEST(LearningFiles, ChoiceCountRows) {
  const struct {
    std::string_view line;
    std::optional<std::uint32_t> count; // none: a bad row
  } cases[] = {
      {"字\t3", 3},     {"字\t+5", 5},          {" 字\t3 ", 3}, {"字\t 3", 3},
      {"字\t0", 0},     {"字\t-1", {}},         {"字\t", {}},   {"字", {}},
      {"字\t3\t4", {}}, {"字\t4294967296", {}}, {"字\t+", {}},  {"字\t3x", {}},
  };
  for (const auto& c : cases) {
    ChoiceCounts table;
    const std::size_t bad = parse_choice_counts(table, c.line);
    // This tests whether a count is expected, not its value, so the row with 0 counts as good.
    // 4294967296 is one more than 32 bits hold and must be refused, not wrapped to 0. A bad row
    // adds one to the result and leaves the table empty.
    if (c.count) {
      EXPECT_EQ(bad, 0u) << c.line;
      EXPECT_THAT(table, ElementsAre(Pair("字", *c.count))) << c.line;
    } else {
      EXPECT_EQ(bad, 1u) << c.line;
      EXPECT_THAT(table, IsEmpty()) << c.line;
    }
  }
}

TEST(LearningFiles, HeaderAndBlankLinesAreNoRows) {
  ChoiceCounts table;
  EXPECT_EQ(parse_choice_counts(table, std::string(kChoiceCountsHeader) + "\n\n  \n\t\n"), 0u);
  EXPECT_THAT(table, IsEmpty());
  // A byte-order mark is not white space: the header behind it is a bad row.
  EXPECT_EQ(parse_choice_counts(table, "\xEF\xBB\xBF" + std::string(kChoiceCountsHeader)), 1u);
}

TEST(LearningFiles, WritesEachFileInItsOrderAndForm) {
  TempDir dir;
  saved_learner(dir);
  // After the reload the new counts build on those from disk: 世界 goes from 1 to 2 and 你好 keeps its
  // 2. With 阿 also at 2, the rows of user.tsv show how ties are ordered, by their UTF-8 bytes.
  auto learner = load_ok(dir / "user.tsv");
  learner.record_choice("世界");
  learner.record_choice("阿");
  learner.record_choice("阿");
  learner.record_user_word("阿", std::vector<std::string>{"a"});
  learner.record_english_word("apple");
  learner.record_english_word("Zoo");
  learner.record_english_word("Zoo");
  learner.record_english_mode_word("nihaohello"); // for English mode alone
  learner.record_english_mode_word("apple");      // learned in pinyin input before
  learner.record_transition({}, "你好", 1);
  learner.record_transition({.previous = "世界", .earlier = "你好"}, "啊", 1);
  learner.record_input_choice("nihao", "拟好");
  learner.record_input_choice("nihao", "拟好");
  learner.record_input_choice("nihao", "泥壕");
  learner.record_input_choice("a", "阿");
  learner.record_typo("nihoa", "niaho");
  learner.record_typo("ab", "ba");
  // No new 你好 世界 is behind this one, so the record claims no more of it.
  learner.record_sentence_transition("你好世界", {.previous = "你好"}, "世界", 1);
  learner.record_sentence_transition("世界啊", {.previous = "世界", .earlier = "你好"}, "啊", 1);
  learner.save();

  EXPECT_EQ(read_all(dir / "user.tsv"), "# 岚舟用户词频：词\\t选择次数\n"
                                        "世界\t2\n"
                                        "你好\t2\n"
                                        "阿\t2\n");
  EXPECT_EQ(read_all(dir / "user-words.tsv"), "# 岚舟用户词：词\\t拼音\\t词频，与主词库同格式\n"
                                              "你好\tni hao\t100\n"
                                              "阿\ta\t100\n");
  // Higher counts come first, then byte order, which puts capitals before small letters. apple has
  // 2, one from each kind of recording, and carries no mark because pinyin input taught it too; OK
  // and nihaohello are known from English mode alone.
  EXPECT_EQ(read_all(dir / "user-english.tsv"), "# 岚舟个人英文词：词\\t次数\n"
                                                "Zoo\t2\n"
                                                "apple\t2\n"
                                                "Hello\t1\n"
                                                "OK\t1\t英文模式\n"
                                                "nihaohello\t1\t英文模式\n");
  // Pairs come before triples. The transition with no previous word gives just the pair <s> 你好,
  // while the one with both words set gives 世界 啊 and 你好 世界 啊. Unlike the header of user.tsv, this
  // one holds real tabs.
  EXPECT_EQ(read_all(dir / "user-ngram.tsv"), "# 岚舟个人 n-gram：前词\t后词\t次数，句首用 <s>\n"
                                              "<s>\t你好\t1\n"
                                              "世界\t啊\t1\n"
                                              "你好\t世界\t1\n"
                                              "<s>\t你好\t世界\t1\n"
                                              "你好\t世界\t啊\t1\n");
  // Rows are grouped by input, and within one input the higher count comes first: 拟好 with 2 stands
  // before 你好 with 1, though its bytes sort later. Equal counts fall back to byte order.
  EXPECT_EQ(read_all(dir / "user-choices.tsv"), "# 岚舟按输入串记的选择：输入串\t词\t次数\n"
                                                "a\t阿\t1\n"
                                                "nihao\t拟好\t2\n"
                                                "nihao\t你好\t1\n"
                                                "nihao\t泥壕\t1\n");
  EXPECT_EQ(read_all(dir / "user-typos.tsv"), "# 岚舟个人敲错表：敲的\t要的\t次数\n"
                                              "ab\tba\t1\n"
                                              "nihoa\tniaho\t1\n"
                                              "nihoa\tnihao\t1\n");
  // Least recently committed first.
  EXPECT_EQ(
      read_all(dir / "user-sentences.tsv"),
      "# 岚舟整句上屏教的词转移：句子\t前前词\t前词\t词\t次数，句首用 <s>，最久没整句上屏的在前\n"
      "你好世界\t<s>\t你好\t世界\t1\n"
      "世界啊\t你好\t世界\t啊\t1\n");
}

TEST(LearningFiles, EverySavedTableReadsBackTheSame) {
  TempDir dir;
  const FrequencyLearner saved = saved_learner(dir);
  const FrequencyLearner loaded = load_ok(dir / "user.tsv");
  EXPECT_EQ(loaded.choice_counts(), saved.choice_counts());
  EXPECT_EQ(loaded.user_words(), saved.user_words());
  EXPECT_EQ(loaded.english(), saved.english());
  EXPECT_EQ(loaded.ngram(), saved.ngram());
  EXPECT_EQ(loaded.input_choices(), saved.input_choices());
  EXPECT_EQ(loaded.input_choice_pairs(), saved.input_choice_pairs());
  EXPECT_EQ(loaded.typos(), saved.typos());
  EXPECT_EQ(loaded.sentences(), saved.sentences());
  // Two empty tables would also be equal, and a load drops sentence records that do not fit the
  // n-gram, so this makes sure that a record really made the trip.
  EXPECT_FALSE(loaded.sentences().empty());
}

// A record written here, then its sentence deleted and another committed by a build that keeps
// no records: the record names pairs that are gone, so it says nothing true of the pairs it
// shares with the other sentence any more. It goes; deleting its sentence again takes nothing.
TEST(LearningFiles, ARecordWhosePairsAnotherBuildLoweredIsNotUsed) {
  TempDir dir;
  // The n-gram holds neither <s> 我 今天 nor 我 今天 去, though the record of 我今天去公司 claims 2 of each.
  // Its third triple, 今天 去 公司, is there with 3, but that does not save the record. 他今天去 claims 3
  // and 3, which the table covers.
  write_learning_file(dir / "user-ngram.tsv",
                      ngram_text("<s>\t他\t3\n<s>\t我\t2\n今天\t去\t3\n他\t今天\t3\n"
                                 "<s>\t他\t今天\t3\n今天\t去\t公司\t3\n他\t今天\t去\t3\n"));
  write_learning_file(
      dir / "user-sentences.tsv",
      sentences_text(SentenceRecords{
          {"我今天去公司",
           {.pairs = {{"<s>", "我", "今天", 2}, {"我", "今天", "去", 2}, {"今天", "去", "公司", 2}},
            .last_committed = 1}},
          {"他今天去",
           {.pairs = {{"<s>", "他", "今天", 3}, {"他", "今天", "去", 3}}, .last_committed = 2}},
      }));
  base::ScopedLogCapture logs;
  FrequencyLearner learner = load_ok(dir / "user.tsv");
  EXPECT_FALSE(learner.sentences().contains("我今天去公司"));
  EXPECT_TRUE(learner.sentences().contains("他今天去"));
  EXPECT_TRUE(learner.is_dirty(FrequencyLearner::Table::Sentences)); // saved without it
  EXPECT_EQ(logs->with_message("有整句记录与个人 n-gram 对不上，已不再用它们").size(), 1u);
  const std::string rows = learner.ngram().to_tsv();
  // A default Forgotten means that nothing was taken. If the stale record were still used,
  // forgetting it could lower 今天 去, which 他今天去 shares; the unchanged rows rule that out.
  EXPECT_EQ(learner.forget_sentence("我今天去公司"), core::Forgotten{});
  EXPECT_EQ(learner.ngram().to_tsv(), rows);
}

TEST(LearningFiles, SaveWritesOnlyDirtyTablesInOrderAndLogsEach) {
  TempDir dir;
  // The capture has to start before saved_learner, because the save whose messages are checked
  // happens inside it.
  base::ScopedLogCapture logs;
  auto learner = saved_learner(dir);
  std::vector<std::string> messages;
  for (const auto& record : logs->records()) {
    if (record.level == base::LogLevel::Info) {
      messages.push_back(record.message);
      EXPECT_EQ(record.target, "kestrune_learning::frequency_learner::learner_impl");
    }
  }
  EXPECT_THAT(messages, ElementsAre("用户词频已保存", "用户词已保存", "个人英文词已保存",
                                    "个人 n-gram 已保存", "输入串选择已保存", "个人敲错表已保存",
                                    "整句记录已保存"));
  const auto ngram = logs->with_message("个人 n-gram 已保存");
  // One pair and one triple make 2 transitions. The entries of user.tsv are distinct words, not
  // choices: 你好 chosen twice and 世界 once also give 2.
  EXPECT_EQ(*ngram[0].field("transitions"), "2");
  EXPECT_EQ(*logs->with_message("用户词频已保存")[0].field("entries"), "2");

  logs->clear();
  learner.save();
  EXPECT_THAT(logs->records(), IsEmpty());
  learner.record_typo("a", "b");
  logs->clear();
  learner.save();
  ASSERT_EQ(logs->records().size(), 1u);
  EXPECT_EQ(logs->records()[0].message, "个人敲错表已保存");
}

// A commit regretted before the save (learned, then retracted) leaves the files as they are:
// nothing is written and nothing logged, whether the files were last written or only read.
TEST(LearningFiles, ChangesUndoneBeforeTheSaveWriteNothing) {
  TempDir dir;
  for (const bool reloaded : {false, true}) {
    auto learner = reloaded ? load_ok(dir / "user.tsv") : saved_learner(dir);
    const auto written_before = std::filesystem::last_write_time(dir / "user.tsv");
    learner.record_choice("世界");
    learner.record_input_choice("shijie", "世界");
    learner.record_transition({.previous = "你好"}, "世界", 1);
    // 世界 goes from 1 to 2 and back to 1. The input shijie was new, so its row has to go entirely;
    // left behind with a count of 0, it would make the table differ from its file.
    learner.retract_choice("世界");
    learner.retract_input_choice("shijie", "世界");
    learner.retract_transition({.previous = "你好"}, "世界", 1);
    base::ScopedLogCapture logs;
    learner.save();
    EXPECT_THAT(logs->records(), IsEmpty()) << reloaded;
    EXPECT_FALSE(learner.is_dirty(FrequencyLearner::Table::Choices));
    EXPECT_FALSE(learner.is_dirty(FrequencyLearner::Table::Ngram));
    EXPECT_EQ(std::filesystem::last_write_time(dir / "user.tsv"), written_before);
    // A real change after that is written again.
    learner.record_choice("世界");
    learner.save();
    EXPECT_EQ(logs->with_message("用户词频已保存").size(), 1u) << reloaded;
    // Takes 世界 back to 1 on disk, so that the second round loads the same counts the first one
    // started with.
    learner.retract_choice("世界");
    learner.save();
  }
}

TEST(LearningFiles, AnEmptiedTableLeavesItsHeader) {
  TempDir dir;
  auto learner = saved_learner(dir);
  learner.retract_typo("nihoa", "nihao");
  // Words are forgotten by their lower-case key: "hello" removes Hello and "ok" removes OK. The
  // emptied table must still be written, since the old file would bring its rows back at the next
  // load.
  learner.forget_english_word("hello");
  learner.forget_english_word("ok");
  learner.save();
  EXPECT_EQ(read_all(dir / "user-typos.tsv"), "# 岚舟个人敲错表：敲的\t要的\t次数\n");
  EXPECT_EQ(read_all(dir / "user-english.tsv"), "# 岚舟个人英文词：词\\t次数\n");
}

TEST(LearningFiles, UserWordsAreWrittenWithFrequency100WhateverTheFileSaid) {
  TempDir dir;
  dir.write("user-words.tsv", "你好\tni hao\t5\n");
  auto learner = load_ok(dir / "user.tsv");
  // The new word makes the table dirty, and the save then rewrites the whole file, so 你好 loses its
  // 5 as well.
  learner.record_user_word("世界", std::vector<std::string>{"shi", "jie"});
  learner.save();
  EXPECT_EQ(read_all(dir / "user-words.tsv"),
            std::string(kUserWordsHeader) + "\n世界\tshi jie\t100\n你好\tni hao\t100\n");
}

// A file that exists but cannot be read keeps the learner in memory, and nothing is written
// over any learning file.
TEST(LearningFiles, AnUnreadableFileFailsTheLoadAndStaysUntouched) {
  TempDir dir;
  dir.write("user.tsv", "你好\t3\n");
  // A folder with the name of a learning file exists but cannot be read as one, unlike a missing
  // file, which loads as an empty table.
  std::filesystem::create_directory(dir / "user-ngram.tsv");
  const auto learner = load_frequency_learner(dir / "user.tsv");
  ASSERT_FALSE(learner.has_value());
  EXPECT_THAT(to_string(learner.error()),
              ::testing::StartsWith("failed to read or write user learning file: "));

  // This learner is made without a path, so its save has no place to write to, even with changed
  // tables.
  FrequencyLearner fallback = empty_frequency_learner();
  fallback.record_choice("世界");
  fallback.record_transition({}, "世界", 1);
  fallback.save();
  EXPECT_EQ(read_all(dir / "user.tsv"), "你好\t3\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "user-ngram.tsv"));
  EXPECT_THAT(file_names(dir.path()), ElementsAre("user-ngram.tsv", "user.tsv"));
}

TEST(LearningFiles, AFailedWriteKeepsTheTableDirtyAndTheOthersAreStillWritten) {
  TempDir dir;
  // The load has to come before the folder is made, because a folder in the place of user.tsv
  // would already fail the load.
  auto learner = load_ok(dir / "user.tsv");
  learner.record_choice("你好");
  learner.record_typo("nihoa", "nihao");
  // A folder where user.tsv belongs: the rename over it fails.
  std::filesystem::create_directory(dir / "user.tsv");
  base::ScopedLogCapture logs;
  learner.save();
  const auto failed = logs->with_message("用户词频保存失败");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, base::LogLevel::Warn);
  EXPECT_THAT(*failed[0].field("error"),
              ::testing::StartsWith("failed to read or write user learning file: "));
  EXPECT_EQ(logs->with_message("个人敲错表已保存").size(), 1u);
  EXPECT_TRUE(learner.is_dirty(FrequencyLearner::Table::Choices));
  EXPECT_FALSE(learner.is_dirty(FrequencyLearner::Table::Typos));
  // The listing also shows that the failed write left no temporary file behind.
  EXPECT_THAT(file_names(dir.path()), ElementsAre("user-typos.tsv", "user.tsv"));

  // With the folder gone, the next save writes the table that stayed dirty. It logs one message,
  // as the typo table was already clean.
  std::filesystem::remove(dir / "user.tsv");
  logs->clear();
  learner.save();
  ASSERT_EQ(logs->records().size(), 1u);
  EXPECT_EQ(logs->records()[0].message, "用户词频已保存");
  EXPECT_EQ(read_all(dir / "user.tsv"), std::string(kChoiceCountsHeader) + "\n你好\t1\n");
}

TEST(LearningFiles, WritingIntoAMissingFolderFails) {
  TempDir dir;
  const auto target = dir / "missing" / "user.tsv";
  // The failure comes back in the result, and the write does not create the parent folder.
  const auto written = write_choice_counts_tsv(target, ChoiceCounts{{"你好", 1}});
  ASSERT_FALSE(written.has_value());
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  EXPECT_THAT(file_names(dir.path()), IsEmpty());
}

} // namespace
} // namespace kestrune::learning
