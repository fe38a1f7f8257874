/*
 * Runs small texts through the word list parser and checks the entries, errors, lookups, prefix
 * suggestions and log event that result. Most tests build their list with a helper that reports a
 * parse error as a test failure, while the table of bad frequencies calls the parser directly
 * because there an error is the expected result. Entries are compared as "key|word|frequency"
 * texts in list order, so one comparison covers sorting and duplicate handling as well as the
 * fields.
 */
#include "kestrune/dictionary/word_list.h"

#include "kestrune/base/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune::dictionary {
namespace {

// A parse error is recorded without ending the test: the caller goes on with an empty list.
WordList must_parse_words(std::string_view text) {
  auto list = parse_word_list(text);
  if (!list) {
    ADD_FAILURE() << to_string(list.error());
    return WordList();
  }
  return std::move(*list);
}

// The texts are copies, so they stay valid after a temporary list passed in is gone.
std::vector<std::string> entries_of(const WordList& list) {
  std::vector<std::string> out;
  for (const WordEntry& e : list.entries()) {
    out.push_back(std::string(e.key()) + "|" + std::string(e.word()) + "|" +
                  std::to_string(e.frequency()));
  }
  return out;
}

TEST(ParseWordList, ReadsWordKeyAndFrequency) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> entries;
  };
  // Expected entries are in key order, not line order: zebra is read before apple but listed after
  // it. For a repeated key the first line wins even over a higher frequency, so Apple keeps 1
  // against 900.
  const std::vector<Case> cases = {
      {"only a word", "Hello", {"hello|Hello|0"}},
      {"a key of its own", "colour\tcolor\t12", {"color|colour|12"}},
      {"an empty key keeps the word as key", "Hello\t\t7", {"hello|Hello|7"}},
      {"the key is lower-cased too", "iPhone\tIPHONE", {"iphone|iPhone|0"}},
      {"only A to Z are lowered", "Émile\tÉMILE", {"Émile|Émile|0"}},
      {"white space around the frequency", "word\tword\t 42\u3000", {"word|word|42"}},
      {"a leading plus", "word\t\t+3", {"word|word|3"}},
      {"further fields are ignored", "word\tw\t3\textra", {"w|word|3"}},
      {"comments, blank lines and CRLF",
       "# list\r\n\r\n  zebra\t\t1\r\napple\r\n",
       {"apple|apple|0", "zebra|zebra|1"}},
      {"the first line of a key wins", "Apple\t\t1\napple\t\t900\nAPPLE\n", {"apple|Apple|1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(entries_of(must_parse_words(c.text)), c.entries);
  }
}

TEST(ParseWordList, BadFrequenciesFailWithTheLineNumber) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a\t\t", "ok"}, // the line trim removes the TABs: no third field
      {"a\tb\t\t1", "line 1: frequency is not a non-negative integer"},
      {"# c\n\nword\tw\t-1", "line 3: frequency is not a non-negative integer"},
      {"word\tw\t4294967296", "line 1: frequency is not a non-negative integer"},
      {"word\tw\t+", "line 1: frequency is not a non-negative integer"},
      {"word\tw\t1.5", "line 1: frequency is not a non-negative integer"},
      {"word\n word\tw\tx", "line 2: frequency is not a non-negative integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto list = parse_word_list(c.text);
    EXPECT_EQ(list ? std::string("ok") : to_string(list.error()), c.error);
  }
}

TEST(WordList, FindsWordsAndFrequenciesByExactKey) {
  const WordList list = must_parse_words("colour\tcolor\t12\nHello\n");
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(list.word_for_key("color"), "colour");
  EXPECT_EQ(list.frequency("color"), 12u);
  EXPECT_EQ(list.word_for_key("hello"), "Hello");
  // Zero means a known key without a frequency; an unknown key gives nullopt.
  EXPECT_EQ(list.frequency("hello"), 0u);
  EXPECT_EQ(list.word_for_key("colour"), std::nullopt);
  EXPECT_EQ(list.word_for_key("Hello"), std::nullopt); // keys are not lower-cased here
  EXPECT_EQ(list.frequency("hell"), std::nullopt);
}

TEST(WordPrefixRange, MostFrequentWordsThatExtendThePrefix) {
  const WordList list =
      must_parse_words("hel\t\t900\nhelp\t\t700\nhello\t\t500\nhelmet\t\t100\nhex\t\t50\n");
  using V = std::vector<std::string_view>;
  // The prefix itself is left out, so hel is missing here despite its 900, yet it leads the
  // results for "he".
  EXPECT_EQ(word_prefix_range(list, "hel", 3), (V{"help", "hello", "helmet"}));
  EXPECT_EQ(word_prefix_range(list, "hel", 10), (V{"help", "hello", "helmet"}));
  EXPECT_EQ(word_prefix_range(list, "he", 2), (V{"hel", "help"}));
  EXPECT_EQ(word_prefix_range(list, "hel", 0), V{});
  EXPECT_EQ(word_prefix_range(list, "", 5), V{});
  EXPECT_EQ(word_prefix_range(list, "help", 5), V{});
  EXPECT_EQ(word_prefix_range(list, "z", 5), V{});
}

TEST(WordPrefixRange, EqualFrequenciesComeInKeyOrder) {
  const WordList list = must_parse_words("Hello\t\t500\nhelix\t\t500\nhelp\t\t500\nhelm\t\t600\n");
  using V = std::vector<std::string_view>;
  // Ties follow the lower-cased key: helix, hello, help. Sorting by the word would put the capital
  // H of Hello first.
  EXPECT_EQ(word_prefix_range(list, "hel", 4), (V{"helm", "helix", "Hello", "help"}));
  EXPECT_EQ(word_prefix_range(list, "hel", 2), (V{"helm", "helix"}));
}

TEST(ParseWordList, LogsTheLoadAtDebug) {
  base::ScopedLogCapture logs;
  // A lowers to the key a, which is already taken, so three lines give two words.
  must_parse_words("a\nb\nA\n");
  const auto events = logs->with_message("英文词表加载完成");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, base::LogLevel::Debug);
  EXPECT_EQ(events[0].target, "kestrune_dictionary::word_list");
  EXPECT_EQ(*events[0].field("words"), "2");
}

} // namespace
} // namespace kestrune::dictionary
