/*
 * Checks how dictionary text becomes sorted records, and the small helpers around that. Most tests
 * feed tab-separated lines to the parser and compare the resulting entries, the counts or the
 * error text. A good line gives one slot, slots with the same pinyin are grouped under one index
 * record, and the first bad line ends the parse with its number. The last tests cover the texts of
 * DictionaryError and the splitting of keys into syllables.
 */
#include "kestrune/dictionary/dictionary.h"

#include "kestrune/base/log.h"
#include "tests/dictionary/dictionary_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune::dictionary {
namespace {

using test::must_parse;

// Every entry as "key|word|frequency", in slot order.
std::vector<std::string> entries_of(const Dictionary& dictionary) {
  std::vector<std::string> out;
  for (const IndexRecord& record : dictionary.index().records()) {
    for (std::uint32_t s = 0; s < record.slot_count; ++s) {
      // A record owns the run of slot_count slots that starts at first_slot. With first_slot 1 and
      // slot_count 5 these are slots 1 to 5.
      const SlotRecord& slot = dictionary.slots().records()[record.first_slot + s];
      out.push_back(std::string(dictionary.key_text(record)) + "|" +
                    std::string(dictionary.word_text(slot)) + "|" + std::to_string(slot.frequency));
    }
  }
  return out;
}

TEST(ParseDictionaryTsv, ReadsWordPinyinAndFrequency) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> entries;
  };
  // Trimming the line comes before splitting it, so trailing TABs leave no third field and the
  // frequency defaults to 1. A pinyin field holding a single space is present but has no
  // syllables, which gives the empty key and not an error.
  const std::vector<Case> cases = {
      {"spaces in the pinyin collapse to one", "你好\tni  hao\t5", {"ni hao|你好|5"}},
      {"no third field means frequency 1", "你好\tni hao", {"ni hao|你好|1"}},
      {"a leading plus", "你好\tni hao\t+7", {"ni hao|你好|7"}},
      {"white space around the frequency", "你好\tni hao\t 7 ", {"ni hao|你好|7"}},
      {"a fourth field is ignored", "你好\tni hao\t7\tnoun", {"ni hao|你好|7"}},
      {"the largest frequency", "你好\tni hao\t4294967295", {"ni hao|你好|4294967295"}},
      {"the line is trimmed, U+3000 included",
       "\u3000 你好\tni hao\t3\u3000\r\n",
       {"ni hao|你好|3"}},
      {"trailing TABs are trimmed with the line", "你好\tni hao\t\t", {"ni hao|你好|1"}},
      {"pinyin split at any Unicode white space",
       "你好\t ni\u3000\u00a0hao \t2",
       {"ni hao|你好|2"}},
      {"case, apostrophes and tones stay", "你好\tNi'Hao3\t2", {"Ni'Hao3|你好|2"}},
      {"spaces inside the word stay", "hello world\thai\t1", {"hai|hello world|1"}},
      {"white-space pinyin gives the empty key", "空\t \t1", {"|空|1"}},
      {"comments and blank lines are skipped", "# 注释\n\n   \n#你\tni\n好\thao\n", {"hao|好|1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(entries_of(must_parse(c.text)), c.entries);
  }
}

TEST(ParseDictionaryTsv, FirstBadLineFailsWithItsNumberAndMessage) {
  // One byte more than the longest word or pinyin accepted, 65535 bytes.
  const std::string long_word(65536, 'a');
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"negative frequency", "你\tni\t-1", "line 1: frequency is not a non-negative integer"},
      {"frequency above u32", "你\tni\t4294967296",
       "line 1: frequency is not a non-negative integer"},
      {"empty third field", "你\tni\t\t5", "line 1: frequency is not a non-negative integer"},
      {"a lone plus", "你\tni\t+", "line 1: frequency is not a non-negative integer"},
      {"letters in the frequency", "你\tni\t5x", "line 1: frequency is not a non-negative integer"},
      {"only a word", "你", "line 1: missing pinyin"},
      {"a word, two TABs and a number", "你\t\t5", "line 1: missing pinyin"},
      {"word too long", long_word + "\tni", "line 1: word too long"},
      {"pinyin too long", "你\t" + std::string(65536, 'n'), "line 1: pinyin too long"},
      {"frequency is checked before the length", long_word + "\tni\t-1",
       "line 1: frequency is not a non-negative integer"},
      {"blank and comment lines are counted", "\n# c\n你\tni\n\r\n好\n你\t-",
       "line 5: missing pinyin"},
      {"the first bad line wins", "a\n你\tni\t-1", "line 1: missing pinyin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(test::expected_text(parse_dictionary_tsv(c.text)), c.error);
  }
}

TEST(ParseDictionaryTsv, AcceptsTheLongestWordAndPinyin) {
  // Exactly at the limit, and both fields at once, so a stored length that lost a bit would show
  // in the comparison of the texts.
  const std::string word(65535, 'a');
  const std::string pinyin(65535, 'n');
  const Dictionary dictionary = must_parse(word + "\t" + pinyin + "\t2");
  ASSERT_EQ(dictionary.entry_count(), 1u);
  EXPECT_EQ(dictionary.word_text(dictionary.slots().records()[0]), word);
  EXPECT_EQ(dictionary.key_text(dictionary.index().records()[0]), pinyin);
}

TEST(ParseDictionaryTsv, OnlyCommentsGiveAnEmptyDictionary) {
  // A text without entries is no error. There is no metadata either, as the text carries none.
  const Dictionary dictionary = must_parse("# 词库\n\n  \t \n#\n");
  EXPECT_EQ(dictionary.entry_count(), 0u);
  EXPECT_EQ(dictionary.index().size(), 0u);
  EXPECT_EQ(dictionary.frequency_total(), 0u);
  EXPECT_FALSE(dictionary.metadata());
}

TEST(ParseDictionaryTsv, KeepsEveryEntryOfAKeyMostFrequentFirstThenInFileOrder) {
  // 是 stands under "shi" twice, with 9 and with 1, and both entries stay: equal words are not
  // merged. Ties keep the order of the file, so 是 comes before 时 at 9, and 市 before 事 at 5.
  const Dictionary dictionary = must_parse("市\tshi\t5\n是\tshi\t9\n事\tshi\t5\n时\tshi\t9\n"
                                           "你好\tni hao\t1\n是\tshi\t1\n");
  EXPECT_EQ(entries_of(dictionary),
            (std::vector<std::string>{"ni hao|你好|1", "shi|是|9", "shi|时|9", "shi|市|5",
                                      "shi|事|5", "shi|是|1"}));
  ASSERT_EQ(dictionary.index().size(), 2u);
  // "ni hao" sorts first and takes slot 0, so the five slots of "shi" start at 1.
  EXPECT_EQ(dictionary.index().records()[1].first_slot, 1u);
  EXPECT_EQ(dictionary.index().records()[1].slot_count, 5u);
  EXPECT_EQ(dictionary.entry_count(), 6u);
  EXPECT_EQ(dictionary.frequency_total(), 30u);
}

TEST(ParseDictionaryTsv, SortsKeysByBytesShorterPrefixFirst) {
  // A space is byte 0x20, below any letter, so "xi an" comes right after "xi" and before "xia".
  const Dictionary dictionary = must_parse("西安\txi an\n先\txian\n西\txi\n下\txia\n");
  std::vector<std::string> keys;
  for (const IndexRecord& record : dictionary.index().records()) {
    keys.emplace_back(dictionary.key_text(record));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"xi", "xi an", "xia", "xian"}));
}

TEST(ParseDictionaryTsv, FrequencyTotalDoesNotWrapAtU32) {
  // Twice 4294967295 plus 2 is 2 to the power of 33, whose low 32 bits are zero, so a 32-bit total
  // would read 0.
  const Dictionary dictionary = must_parse("a\tx\t4294967295\nb\ty\t4294967295\nc\tz\t2\n");
  EXPECT_EQ(dictionary.frequency_total(), 8589934592u);
}

TEST(ParseDictionaryTsv, LogsTheLoadAtDebug) {
  // Must exist before the parse, which is called for its log event alone; the dictionary it
  // returns is dropped.
  base::ScopedLogCapture logs;
  must_parse("你好\tni hao\n你号\tni hao\n好\thao\n");
  const auto events = logs->with_message("词库加载完成");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, base::LogLevel::Debug);
  EXPECT_EQ(events[0].target, "kestrune_dictionary::dictionary");
  EXPECT_EQ(*events[0].field("entries"), "3");
  EXPECT_EQ(*events[0].field("keys"), "2");
}

TEST(DictionaryError, DisplayTexts) {
  // The prefix depends on the kind of error. A container error keeps its own text after
  // "dictionary file: ", and a parse error begins with the line number.
  EXPECT_EQ(to_string(DictionaryError::io("No such file or directory")),
            "failed to read dictionary: No such file or directory");
  EXPECT_EQ(to_string(DictionaryError::parse(12, kMissingWord)), "line 12: missing word");
  EXPECT_EQ(to_string(DictionaryError::format_error(
                format::ContainerError::missing_section(format::section_tag("KEYS")))),
            "dictionary file: missing section KEYS");
  EXPECT_EQ(to_string(DictionaryError::corrupt(kKeyOutsideSlots)),
            "corrupt dictionary file: key points outside the slot table");
}

TEST(SplitKeySyllables, ThePiecesBetweenSingleSpaces) {
  using V = std::vector<std::string_view>;
  // The number of pieces is the number of spaces plus one. Nothing is collapsed or trimmed: the
  // two spaces in "a  b" enclose an empty piece, and the empty key has one empty piece, not none.
  const std::vector<std::pair<std::string_view, V>> cases = {
      {"ni hao ma", {"ni", "hao", "ma"}},
      {"xian", {"xian"}},
      {"a  b", {"a", "", "b"}},
      {"", {""}},
      {" a ", {"", "a", ""}},
  };
  for (const auto& [key, pieces] : cases) {
    SCOPED_TRACE(std::string(key));
    EXPECT_EQ(split_key_syllables(key), pieces);
    // Walked in place, the same pieces, and as many as it says.
    const KeySyllables syllables(key);
    // The range and the function have to agree, and size() must match the number of pieces that
    // iteration yields, also where pieces are empty.
    EXPECT_EQ(V(syllables.begin(), syllables.end()), pieces);
    EXPECT_EQ(syllables.size(), pieces.size());
  }
}

} // namespace
} // namespace kestrune::dictionary
