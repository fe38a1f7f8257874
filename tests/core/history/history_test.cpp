/*
 * Checks what the engine remembers of committed text, at several levels: a history bounded in
 * characters, a bounded list of commit records, and the context of previous words with the current
 * run. The first three groups of tests work on plain values without an engine. The last one types
 * keys into a fresh engine, places the cursor and compares the span reported up to it. Limits and
 * lengths are counted in characters rather than bytes, which the Chinese samples make visible.
 */
#include "kestrune/core/history/history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrune/core/engine/engine.h"
#include "kestrune/core/history/commit_context.h"
#include "kestrune/core/history/commit_record.h"

namespace kestrune::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> texts(const std::vector<CommitRecord>& records) {
  std::vector<std::string> out;
  for (const CommitRecord& record : records) {
    out.push_back(record.text);
  }
  return out;
}

TEST(HistoryTest, KeepsTheNewestCapacityCharacters) {
  History history;
  // 5003 characters go into the default capacity of 4096, so the oldest 907 fall out and 4093
  // letters "a" remain before "xyz".
  history.append(std::string(5000, 'a') + "xyz");
  EXPECT_EQ(history.size(), 4096u);
  EXPECT_EQ(history.text().size(), 4096u);
  EXPECT_TRUE(history.text().ends_with("axyz"));

  History small(3);
  small.append("你好");
  // Four characters in a capacity of three: 你 is dropped whole, and size() reports 3 although the
  // text takes nine bytes.
  small.append("世界");
  EXPECT_EQ(small.text(), "好世界"); // characters, never bytes of one
  EXPECT_EQ(small.size(), 3u);
}

TEST(HistoryTest, TailGivesTheLastCharacters) {
  History history;
  EXPECT_EQ(history.tail(3), "");
  history.append("我爱北京");
  EXPECT_EQ(history.tail(0), "");
  EXPECT_EQ(history.tail(2), "北京");
  EXPECT_EQ(history.tail(4), "我爱北京");
  EXPECT_EQ(history.tail(99), "我爱北京");
}

TEST(HistoryTest, InvalidBytesAreStoredRepaired) {
  History history(2);
  // The stray byte becomes U+FFFD, which counts as one character. Adding "b" therefore exceeds the
  // capacity of two and pushes out the "a".
  history.append("a\xFF");
  EXPECT_EQ(history.text(), "a\uFFFD");
  history.append("b");
  EXPECT_EQ(history.text(), "\uFFFDb");
}

TEST(CommitRecordTest, KeepsTheLatestAndDropsEmptyRecords) {
  std::vector<CommitRecord> records;
  // The bound is inclusive, so one record more than the limit is pushed and "0" drops out at the
  // front.
  for (std::size_t i = 0; i <= kMaxCommitRecords; ++i) {
    push_commit_record(records, CommitRecord::plain(std::to_string(i)));
  }
  ASSERT_EQ(records.size(), kMaxCommitRecords);
  EXPECT_EQ(records.front().text, "1");
  EXPECT_EQ(records.back().text, std::to_string(kMaxCommitRecords));
  // An empty record must not push out the oldest one either, so both the size and the last record
  // stay as they were.
  push_commit_record(records, CommitRecord::plain(""));
  EXPECT_EQ(records.size(), kMaxCommitRecords);
  EXPECT_EQ(records.back().text, std::to_string(kMaxCommitRecords));
}

TEST(CommitRecordTest, PlainRecordsHoldOnlyTheTextAndItsLength) {
  const CommitRecord record = CommitRecord::plain("你好！");
  EXPECT_EQ(record, (CommitRecord{.text = "你好！", .char_count = 3}));
}

TEST(CommitRecordTest, RemoveWithTextKeepsTheOthersInOrder) {
  std::vector<CommitRecord> records;
  for (std::string_view text : {"你", "好", "你", "吗"}) {
    push_commit_record(records, CommitRecord::plain(std::string(text)));
  }
  remove_commit_records_with_text(records, "你");
  EXPECT_THAT(texts(records), ElementsAre("好", "吗"));
  // Only a record whose whole text matches is removed; 好 and 吗 standing next to each other do not
  // count as 好吗.
  remove_commit_records_with_text(records, "好吗");
  EXPECT_EQ(records.size(), 2u);
}

TEST(CommitContextTest, PushedWordsBecomePreviousAndEarlier) {
  CommitContext context;
  // The last argument ends up in `run_open`: the second push passes false and leaves the run
  // closed.
  context.push_committed_word("你好", {"ni", "hao"}, true);
  context.push_committed_word("世界", {"shi", "jie"}, false);
  EXPECT_EQ(context.previous, (CommittedWord{"世界", {"shi", "jie"}}));
  EXPECT_EQ(context.earlier, "你好");
  EXPECT_FALSE(context.run_open);
  EXPECT_THAT(context.run_words, ElementsAre(CommittedWord{"你好", {"ni", "hao"}},
                                             CommittedWord{"世界", {"shi", "jie"}}));
  EXPECT_EQ(context.context(), (Context{.previous = "世界", .earlier = "你好"}));
  EXPECT_EQ(CommitContext{}.context(), Context{});
}

TEST(CommitContextTest, RunsStartClearAndReset) {
  CommitContext context;
  context.start_run("nihaoma");
  context.push_committed_word("你好", {"ni", "hao"}, true);
  context.start_run("shijie"); // a new run keeps the previous word
  EXPECT_THAT(context.run_words, IsEmpty());
  EXPECT_EQ(context.run_keys, "shijie");
  // Stops the test here if the word is missing, since `previous` is dereferenced further down.
  ASSERT_TRUE(context.previous);

  context.push_committed_word("世界", {"shi", "jie"}, true);
  // Clearing the run empties its words and closes it, but the previous words and the run's keys
  // survive.
  context.clear_run();
  EXPECT_THAT(context.run_words, IsEmpty());
  EXPECT_FALSE(context.run_open);
  EXPECT_EQ(context.previous->text, "世界");
  EXPECT_EQ(context.earlier, "你好");
  EXPECT_EQ(context.run_keys, "shijie");

  context.push_committed_word("啊", {"a"}, true);
  context.reset_commit_context();
  EXPECT_EQ(context.previous, std::nullopt);
  EXPECT_EQ(context.earlier, std::nullopt);
  EXPECT_THAT(context.run_words, IsEmpty());
  EXPECT_FALSE(context.run_open);
  EXPECT_EQ(context.run_keys, "shijie"); // replaced when the next run begins
}

struct SpanCase {
  std::uint8_t scheme;
  std::string_view keys;
  std::size_t cursor;
  // The number of typed keys covered, apostrophes included, and their pinyin without apostrophes:
  // "xi'an" gives 5 and "xian".
  SelectionSpan span;
};

TEST(SpanToCursorTest, CoversTheKeysBeforeTheCursor) {
  const SpanCase cases[] = {
      {kFullPinyin, "xi'an", 5, {5, "xian"}},
      {kFullPinyin, "xi'an", 0, {5, "xian"}}, // the cursor at 0 stands for the whole text
      {kFullPinyin, "xi'an", 3, {3, "xi"}},
      {kFullPinyin, "", 0, {0, ""}},
      {0, "vsgo", 4, {4, "zhongguo"}}, // xiaohe decodes to full pinyin
      {0, "vsgo", 2, {2, "zhong"}},
      {0, "ni'h", 4, {4, "nih"}},
      {0, "v;", 2, {2, "v;"}}, // does not decode: the keys as typed
  };
  for (const SpanCase& c : cases) {
    // A new engine for each case keeps the scheme, keys and cursor of one from reaching the next.
    Engine engine = new_engine(dictionary::Dictionary{});
    engine.set_shuangpin_scheme(c.scheme);
    for (char key : c.keys) {
      // The cast keeps the value non-negative where plain char is signed.
      engine.type_letter(static_cast<unsigned char>(key));
    }
    engine.composition.set_cursor(c.cursor);
    EXPECT_EQ(engine.span_to_cursor(), c.span) << c.keys << " at " << c.cursor;
  }
}

} // namespace
} // namespace kestrune::core
