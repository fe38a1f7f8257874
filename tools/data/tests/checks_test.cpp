#include "tools/data/builders/checks.h"

#include <gtest/gtest.h>

namespace kestrune::tools::data {
namespace {

TEST(EmojiTableCheck, CountsKeysAndDistinctEmoji) {
  EXPECT_EQ(
      *check_emoji_table("# comment\n开心\t😄  🙂 😄\n开心\t🙂 ☺️\n猫\t🐱\n"),
      "2 keys, 4 emoji");
}

TEST(EmojiTableCheck, RefusesWhatTheReaderWouldNotOffer) {
  // The reader's own failure: a line without TAB, here a key and TAB that trimming leaves bare.
  EXPECT_EQ(check_emoji_table("# one\n# two\n开心\t\n").error(),
            "emoji table line 3: malformed entry");
  EXPECT_EQ(check_emoji_table("猫\t🐱\n狗\t  \t\n").error(), "emoji table line 2: malformed entry");
  EXPECT_EQ(check_emoji_table("# nothing\n").error(), "the emoji table is empty");
}

TEST(LevelTableCheck, SummarisesTheLevelsInHeaderOrder) {
  EXPECT_EQ(*check_level_table("# levels\tA1\tA2\n# note\napple\tA1\nzebra\tA2\napple\tA2\n"),
            "2 words: A1 1 A2 1");
}

TEST(LevelTableCheck, RefusesBadLinesAndLevelsOutsideTheHeader) {
  EXPECT_EQ(check_level_table("# levels\tA1\napple\n").error(), "line 2: expected `word\\tlevel`");
  EXPECT_EQ(check_level_table("# levels\tN5\n学校\tN9\n").error(),
            "line 2: level \"N9\" is not in the level header");
  // "# levels" without its TAB is a comment: the data line's level is then unknown.
  EXPECT_EQ(check_level_table("# levels A1\napple\tA1\n").error(),
            "line 2: level \"A1\" is not in the level header");
}

TEST(TextChecks, PassOnTheReadersErrors) {
  EXPECT_EQ(*check_word_list("hello\thello\t5\nworld\n"), "2 words");
  EXPECT_EQ(check_word_list("hello\thello\t-5\n").error(),
            "line 1: frequency is not a non-negative integer");
  EXPECT_EQ(*check_dictionary_text("你好\tni hao\t5\n你\tni\n"), "2 entries under 2 keys");
  EXPECT_EQ(check_dictionary_text("# only\n你好\n").error(), "line 2: missing pinyin");
}

} // namespace
} // namespace kestrune::tools::data
