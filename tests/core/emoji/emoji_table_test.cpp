/*
 * Covers the emoji table from its text form to the candidate list. parse_emoji_tsv turns lines of
 * key, TAB and emoji into a table, or reports the line that failed, and build_emoji_table merges a
 * second table into the first. insert_emoji_candidates then looks up the leading candidates and
 * puts their emoji right behind them, within limits per source and in all. The last test reaches
 * the same step through the engine.
 */
#include "kestrune/core/emoji/emoji_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrune/core/engine/engine.h"

namespace kestrune::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> emoji_of(const EmojiTable& table, std::string_view key) {
  const auto list = table.lookup(key);
  return {list.begin(), list.end()};
}

EmojiTable parsed(std::string_view text) {
  auto table = parse_emoji_tsv(text);
  // An ASSERT cannot be used in a function that returns a value, so a failed parse is recorded
  // here and the test goes on with an empty table.
  EXPECT_TRUE(table.has_value()) << text;
  return table ? std::move(*table) : EmojiTable{};
}

// Runs of spaces, a carriage return and the wide space U+3000 around an entry are dropped. The
// second line for 开心 adds to the first, which leaves three keys, and its repeated 😊 keeps its
// earlier place.
TEST(EmojiTableTest, ParsesKeysAndSpaceSeparatedEmoji) {
  const EmojiTable table = parsed("# comment\n"
                                  "\n"
                                  "开心\t😄 😊  😁\r\n"
                                  "  # indented comment\n"
                                  "\u3000猫\t🐱\u3000\n"
                                  "开心\t😊 🥳\n"
                                  "a b\tx\ty #\n");
  EXPECT_THAT(emoji_of(table, "开心"), ElementsAre("😄", "😊", "😁", "🥳"));
  EXPECT_THAT(emoji_of(table, "猫"), ElementsAre("🐱"));
  // Only the first TAB separates; a later one stays inside its piece, and "#" is an emoji.
  EXPECT_THAT(emoji_of(table, "a b"), ElementsAre("x\ty", "#"));
  EXPECT_THAT(emoji_of(table, "狗"), IsEmpty());
  EXPECT_EQ(table.key_count(), 3u);
}

TEST(EmojiTableTest, RepeatedEmojiOfAKeyAppearOnce) {
  const EmojiTable table = parsed("好\t👍 👍\n好\t👌 👍\n");
  EXPECT_THAT(emoji_of(table, "好"), ElementsAre("👍", "👌"));
}

struct MalformedCase {
  std::string_view text;
  std::uint64_t line;
};

TEST(EmojiTableTest, ALineWithoutATabFailsTheWholeText) {
  const MalformedCase cases[] = {
      {"开心\n", 1},       {"开心\t\n", 1}, // trimming removes the TAB
      {"开心\t \t \n", 1}, {"# a\n# b\n开心 😄\n", 3}, {"开心\t😄\n\n猫🐱\n狗\t🐶\n", 3}, {"\t😄\n", 1},
  };
  for (const MalformedCase& c : cases) {
    const auto result = parse_emoji_tsv(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error().line, c.line) << c.text;
  }
  EXPECT_EQ(to_string(EmojiParseError{3}), "emoji table line 3: malformed entry");
  // A text without entries is no error; it gives a table, not a failure.
  EXPECT_TRUE(parse_emoji_tsv("").has_value());
}

TEST(EmojiTableTest, BuildMergesFurtherFilesWithoutRepeats) {
  EmojiTable table = parsed("开心\t😄 😊\n猫\t🐱\n");
  // The first table is changed in place: new emoji go behind those its key already has, and new
  // keys are added.
  build_emoji_table(table, parsed("开心\t😊 🥳\nhappy\t😀\n"));
  EXPECT_THAT(emoji_of(table, "开心"), ElementsAre("😄", "😊", "🥳"));
  EXPECT_THAT(emoji_of(table, "猫"), ElementsAre("🐱"));
  EXPECT_THAT(emoji_of(table, "happy"), ElementsAre("😀"));
}

std::vector<CandidateItem>
items_with_kinds(std::initializer_list<std::pair<std::string_view, CandidateKind>> texts) {
  std::vector<CandidateItem> out;
  for (const auto& [text, kind] : texts) {
    // The placeholder syllable lets a test see that an emoji takes over the syllables of its
    // source.
    out.push_back(CandidateItem{.text = std::string(text), .kind = kind, .syllables = {"s"}});
  }
  return out;
}

std::vector<std::string> texts(const std::vector<CandidateItem>& candidates) {
  std::vector<std::string> out;
  for (const CandidateItem& c : candidates) {
    out.push_back(c.text);
  }
  return out;
}

constexpr CandidateKind kChinese = CandidateKind::Chinese;

TEST(EmojiCandidatesTest, AtMostTwoPerSourceAndThreeInAll) {
  const EmojiTable table = parsed("A\t1 2 3\nB\t4 5 6\nC\t7 8 9\n");
  auto candidates = items_with_kinds({{"A", kChinese}, {"B", kChinese}, {"C", kChinese}});
  insert_emoji_candidates(table, candidates);
  // A has three emoji but gives two; B then gives only 4, which reaches the total of three, so C
  // gets none.
  EXPECT_THAT(texts(candidates), ElementsAre("A", "1", "2", "B", "4", "C"));

  const CandidateItem& emoji = candidates[1];
  EXPECT_EQ(emoji.kind, CandidateKind::Emoji);
  // The reading of an emoji is the text of the candidate it was found for.
  EXPECT_EQ(emoji.reading, "A");
  EXPECT_THAT(emoji.syllables, ElementsAre("s"));
  EXPECT_EQ(emoji.translation, std::nullopt);
}

TEST(EmojiCandidatesTest, OnlyTheFirstFiveSourcesAreLookedUp) {
  const EmojiTable table = parsed("F\t🙂\n");
  auto candidates = items_with_kinds({{"A", kChinese},
                                      {"B", kChinese},
                                      {"C", kChinese},
                                      {"D", kChinese},
                                      {"E", kChinese},
                                      {"F", kChinese}});
  insert_emoji_candidates(table, candidates);
  // F has an emoji but stands sixth, so the list keeps its size.
  EXPECT_EQ(candidates.size(), 6u);
}

TEST(EmojiCandidatesTest, OtherKindsArePassedOverAndDoNotCount) {
  const EmojiTable table = parsed("f\t🙂\nX\t❌\n");
  auto candidates = items_with_kinds({{"X", CandidateKind::Cloud},
                                      {"X", CandidateKind::Shortcut},
                                      {"A", kChinese},
                                      {"B", CandidateKind::Sentence},
                                      {"X", CandidateKind::Emoji},
                                      {"C", kChinese},
                                      {"D", kChinese},
                                      {"F", CandidateKind::English}});
  insert_emoji_candidates(table, candidates);
  // X has an entry, so a lookup for any of its three kinds would show ❌. F is eighth in the list
  // but fourth among the Chinese and English candidates, which keeps it within the first five.
  EXPECT_THAT(texts(candidates), ElementsAre("X", "X", "A", "B", "X", "C", "D", "F", "🙂"));
}

TEST(EmojiCandidatesTest, EnglishTextsAreLookedUpLowerCased) {
  // Both spellings have an entry, so the emoji shows which key was used.
  const EmojiTable table = parsed("happy\t😀\nHappy\t🚫\n开心\t😄\n");
  auto candidates = items_with_kinds({{"Happy", CandidateKind::English}, {"开心", kChinese}});
  insert_emoji_candidates(table, candidates);
  EXPECT_THAT(texts(candidates), ElementsAre("Happy", "😀", "开心", "😄"));

  // A Chinese candidate is looked up exactly as written.
  auto exact = items_with_kinds({{"Happy", kChinese}});
  insert_emoji_candidates(table, exact);
  EXPECT_THAT(texts(exact), ElementsAre("Happy", "🚫"));
}

TEST(EmojiCandidatesTest, TheEngineInsertsNothingWithoutATable) {
  Engine engine = new_engine(dictionary::Dictionary{});
  auto candidates = items_with_kinds({{"开心", kChinese}});
  engine.emoji_candidates(candidates);
  EXPECT_EQ(candidates.size(), 1u);

  // with_emoji_table is called on the moved engine, so its result is assigned back before the
  // engine is used again.
  engine = std::move(engine).with_emoji_table(parsed("开心\t😄\n"));
  engine.emoji_candidates(candidates);
  EXPECT_THAT(texts(candidates), ElementsAre("开心", "😄"));
}

} // namespace
} // namespace kestrune::core
