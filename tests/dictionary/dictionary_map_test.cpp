/*
 * Checks what map_dictionary accepts, refuses and reports for a container on disk. The tests parse
 * dictionary text in memory, take the result apart as DictionaryParts, change a part or raw bytes,
 * and write a file into a temporary directory to be mapped. The tables of cases compare error
 * texts, with "ok" standing for a file that maps. The last two tests use random data from fixed
 * seeds, run lookups on whatever maps, and check the returned views, so a failing run can be
 * repeated with the same build.
 */
#include "kestrune/dictionary/dictionary.h"

#include "kestrune/base/log.h"
#include "kestrune/base/path.h"
#include "kestrune/base/text.h"
#include "tests/dictionary/dictionary_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace kestrune::dictionary {
namespace {

using kestrune::testing::TempDir;
using test::DictionaryParts;
using test::must_parse;

constexpr format::SectionTag kText = format::section_tag("TEXT");
constexpr format::SectionTag kKeys = format::section_tag("KEYS");
constexpr format::SectionTag kIndex = format::section_tag("INDX");
constexpr format::SectionTag kSlot = format::section_tag("SLOT");

// The static counter gives each call in the process its own file name (d0.zk, d1.zk and so on), so
// no case writes over a file that an earlier case mapped.
std::string map_result(const TempDir& dir, const std::string& bytes) {
  static int counter = 0;
  const auto path = dir.write("d" + std::to_string(counter++) + ".zk", bytes);
  return test::expected_text(map_dictionary(path));
}

TEST(MapDictionary, MapsAContainerWithItsMetadataAndTotals) {
  TempDir dir;
  // The frequencies add up to 4294967295 + 5 + 2 = 4294967302, which does not fit in 32 bits, so a
  // total kept in a u32 would fail below.
  const Dictionary parsed = must_parse("你好\tni hao\t5\n你号\tni hao\t2\n好\thao\t4294967295\n");
  // Opened after parsing, so the capture holds what writing and mapping log and not the parser's
  // own load event.
  base::ScopedLogCapture logs;
  auto mapped = map_dictionary(DictionaryParts::of(parsed).write(dir));
  ASSERT_TRUE(mapped) << to_string(mapped.error());
  EXPECT_TRUE(mapped->text().is_mapped());
  EXPECT_TRUE(mapped->slots().is_mapped());
  ASSERT_TRUE(mapped->metadata());
  EXPECT_EQ(mapped->metadata()->name, "test dictionary");
  EXPECT_EQ(mapped->metadata()->license, "CC0");
  EXPECT_EQ(mapped->entry_count(), 3u);
  EXPECT_EQ(mapped->frequency_total(), 4294967302u);
  EXPECT_EQ(mapped->frequency_total(), parsed.frequency_total());

  const auto events = logs->with_message("词库已映射");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, base::LogLevel::Debug);
  EXPECT_EQ(events[0].target, "kestrune_dictionary::dictionary");
  EXPECT_EQ(*events[0].field("entries"), "3");
  // Two of the three words share the key "ni hao", which is why entries and keys differ.
  EXPECT_EQ(*events[0].field("keys"), "2");
  EXPECT_EQ(*events[0].field("name"), "test dictionary");
}

TEST(MapDictionary, RefusedContainersAreFormatErrors) {
  TempDir dir;
  const DictionaryParts parts = DictionaryParts::of(must_parse("你好\tni hao\n"));
  // Builds a container by hand with one section left out. The dictionary has a single entry, so
  // the 16 and 12 bytes are read from its one index record and its one slot record. A dictionary
  // with no entries would give these reads nothing to point at.
  const auto without = [&](format::SectionTag left_out) {
    tools::ContainerBuilder builder(format::ContainerKind::Dictionary, {.name = "d"});
    for (const auto& [tag, bytes] : std::vector<std::pair<format::SectionTag, std::string>>{
             {kText, parts.words},
             {kKeys, parts.keys},
             {kIndex, std::string(reinterpret_cast<const char*>(parts.index.data()), 16)},
             {kSlot, std::string(reinterpret_cast<const char*>(parts.slots.data()), 12)}}) {
      if (!(tag == left_out)) {
        builder.add_section(tag, bytes);
      }
    }
    return builder.bytes();
  };
  // Starts from the complete builder, so the replaced section is the one thing wrong and the error
  // must name it.
  const auto with_section = [&](format::SectionTag tag, std::string bytes) {
    tools::ContainerBuilder builder = parts.builder();
    builder.add_section(tag, bytes); // the last of duplicate tags wins
    return builder.bytes();
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  };
  // The byte 0xff occurs nowhere in UTF-8, and 0xe4 opens a three-byte character whose other two
  // bytes do not follow. The lengths miss whole records: 15 is one byte less than an index record
  // of 16, and 20 falls between one slot record of 12 and two of 24.
  const std::vector<Case> cases = {
      {"an empty file", "", "dictionary file: not a .zk file (bad magic)"},
      {"a language model",
       tools::ContainerBuilder(format::ContainerKind::LanguageModel, {.name = "lm"}).bytes(),
       "dictionary file: wrong data kind: expected Dictionary, found 2"},
      {"no TEXT", without(kText), "dictionary file: missing section TEXT"},
      {"no KEYS", without(kKeys), "dictionary file: missing section KEYS"},
      {"no INDX", without(kIndex), "dictionary file: missing section INDX"},
      {"no SLOT", without(kSlot), "dictionary file: missing section SLOT"},
      {"TEXT not UTF-8", with_section(kText, "\xff"),
       "dictionary file: malformed section TEXT: text is not valid UTF-8"},
      {"KEYS not UTF-8", with_section(kKeys, "ni\xe4"),
       "dictionary file: malformed section KEYS: text is not valid UTF-8"},
      {"INDX cut short", with_section(kIndex, std::string(15, '\0')),
       "dictionary file: malformed section INDX: length is not a multiple of the element size or "
       "misaligned"},
      {"SLOT cut short", with_section(kSlot, std::string(20, '\0')),
       "dictionary file: malformed section SLOT: length is not a multiple of the element size or "
       "misaligned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(map_result(dir, c.bytes), c.error);
  }
  // Nothing was written under this name. Just the prefix is compared, because the system's wording
  // for a failed open differs between platforms.
  const std::string missing = test::expected_text(map_dictionary(dir / "missing.zk"));
  EXPECT_TRUE(missing.starts_with("dictionary file: io error: ")) << missing;
}

TEST(MapDictionary, RecordsPointingOutsideTheirArenasAreCorrupt) {
  TempDir dir;
  // Words "你好ab女" (你好 at 0..6, ab at 6..8, 女 at 8..11); keys "ni haoabnü" (nü at 8..11).
  // Sorted: ab, ni hao, nü.
  const DictionaryParts valid = DictionaryParts::of(must_parse("你好\tni hao\nab\tab\n女\tnü\n"));
  // The cases below hard-code byte offsets and record numbers. These assertions pin the layout
  // they rely on, so a change in how the parser fills the arenas stops the test here and not in a
  // confusing case.
  ASSERT_EQ(valid.words, "你好ab女");
  ASSERT_EQ(valid.keys, "ni haoabnü");
  ASSERT_EQ(valid.slots[2].text_offset, 8u);
  ASSERT_EQ(valid.index[2].key_offset, 8u);

  const std::string slot_error = "corrupt dictionary file: slot points outside the text arena";
  const std::string key_error = "corrupt dictionary file: key points outside the key arena";
  const std::string table_error = "corrupt dictionary file: key points outside the slot table";
  struct Case {
    const char* what;
    std::function<void(DictionaryParts&)> change;
    std::string error;
  };
  // Ranges are in bytes and may end exactly at the arena's end. TEXT has 11 bytes, so 女 at 8 with
  // length 4 ends at 12 and is refused. 你好 cut to length 4 ends inside 好, which covers 3..6; moved
  // to offset 1 it starts inside 你 but ends at 7, a character boundary, so there the start alone
  // is wrong. For the wrapping key, 0xFFFFFFFF + 2 would be 1 in 32 bits, inside KEYS, so the
  // check must not add in 32 bits.
  const std::vector<Case> cases = {
      {"the last slot ends at the end of TEXT", [](DictionaryParts&) {}, "ok"},
      {"a slot one byte past TEXT", [](DictionaryParts& p) { p.slots[2].text_length = 4; },
       slot_error},
      {"a slot ending inside a character", [](DictionaryParts& p) { p.slots[1].text_length = 4; },
       slot_error},
      {"a slot starting inside a character", [](DictionaryParts& p) { p.slots[1].text_offset = 1; },
       slot_error},
      {"a slot offset that would wrap",
       [](DictionaryParts& p) {
         // Offset plus length is 4295032830, more than 32 bits can hold and far past the 11 bytes
         // of TEXT.
         p.slots[0].text_offset = 0xFFFFFFFF;
         p.slots[0].text_length = 0xFFFF;
       },
       slot_error},
      {"an empty slot at the end",
       [](DictionaryParts& p) {
         // An empty range may sit at the very end: 11 + 0 does not exceed the 11 bytes of TEXT.
         p.slots[2].text_offset = 11;
         p.slots[2].text_length = 0;
       },
       "ok"},
      {"a key one byte past KEYS", [](DictionaryParts& p) { p.index[2].key_length = 4; },
       key_error},
      {"a key ending inside a character", [](DictionaryParts& p) { p.index[2].key_length = 2; },
       key_error},
      {"a key offset that would wrap",
       [](DictionaryParts& p) { p.index[0].key_offset = 0xFFFFFFFF; }, key_error},
      {"a key whose slots end at the end of SLOT",
       [](DictionaryParts& p) { p.index[1].slot_count = 2; }, "ok"},
      {"a key whose slots run one past SLOT", [](DictionaryParts& p) { p.index[2].slot_count = 2; },
       table_error},
      {"a first slot and count that wrap in 32 bits",
       [](DictionaryParts& p) {
         // The table has 3 slots. Added in 32 bits, 0xFFFFFFFF + 2 gives 1 and would look valid,
         // so the check has to use a wider sum. The cases above mark the edge: record 1 with two
         // slots ends at 1 + 2 = 3 and passes, even though it then shares slot 2 with the next
         // key, while record 2 ends at 4 and fails.
         p.index[0].first_slot = 0xFFFFFFFF;
         p.index[0].slot_count = 2;
       },
       table_error},
      {"a key without slots is accepted", [](DictionaryParts& p) { p.index[0].slot_count = 0; },
       "ok"},
      {"no frequency order, as older files have", [](DictionaryParts& p) { p.order.clear(); },
       "ok"},
      {"slots are checked before keys",
       [](DictionaryParts& p) {
         // Both records are broken, as 100 bytes overrun either 11-byte arena. The expected text
         // therefore shows which check runs first.
         p.index[0].key_length = 100;
         p.slots[0].text_length = 100;
       },
       slot_error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so no change carries over into the next one.
    DictionaryParts parts = valid;
    c.change(parts);
    EXPECT_EQ(map_result(dir, parts.builder().bytes()), c.error);
  }
}

// A damaged frequency order costs the dictionary nothing but the order: it maps with all its
// words, as a file written before the order existed, and one warning names the file.
TEST(MapDictionary, ADamagedFrequencyOrderIsLeftOutWithOneWarning) {
  TempDir dir;
  const Dictionary parsed = must_parse("你好\tni hao\t9\nab\tab\t5\n女\tnü\t7\n");
  const DictionaryParts valid = DictionaryParts::of(parsed);
  ASSERT_EQ(valid.order.size(), 3u);
  const std::string outside = "frequency order does not match the key index";
  struct Case {
    const char* what;
    std::function<void(tools::ContainerBuilder&)> write_order;
    std::string error; // of the warning
  };
  // Returns a writer that keeps its own copy of the numbers. The parameter is gone by the time the
  // case runs, and the span handed to add_table points into that copy.
  const auto table = [](std::vector<std::uint32_t> order) {
    return [order](tools::ContainerBuilder& builder) {
      builder.add_table(format::section_tag("ORDR"), std::span<const std::uint32_t>(order));
    };
  };
  // INDX has three records here, so a usable order has three entries, each below 3. Five bytes are
  // no whole number of 4-byte entries, {0, 2} and {0, 2, 1, 0} have the wrong count, and {0, 3, 1}
  // has the right count but names record 3.
  const std::vector<Case> cases = {
      {"a length that is no whole number of records",
       [](tools::ContainerBuilder& builder) {
         builder.add_section(format::section_tag("ORDR"), std::string(5, '\0'));
       },
       "malformed section ORDR: length is not a multiple of the element size or misaligned"},
      {"a table shorter than INDX", table({0, 2}), outside},
      {"a table longer than INDX", table({0, 2, 1, 0}), outside},
      {"an entry past INDX", table({0, 3, 1}), outside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DictionaryParts parts = valid;
    parts.order.clear(); // written by the case
    tools::ContainerBuilder builder = parts.builder();
    c.write_order(builder);
    // Each round writes the same file name again. The mapped dictionary is local to the loop body,
    // so it is destroyed before the next write. The path is kept because the warning must repeat
    // it.
    const auto path = dir.write("dict.zk", builder.bytes());
    base::ScopedLogCapture logs;
    auto mapped = map_dictionary(path);
    ASSERT_TRUE(mapped) << to_string(mapped.error());
    EXPECT_EQ(mapped->entry_count(), 3u);
    // 9 + 5 + 7: dropping the order must not change the totals.
    EXPECT_EQ(mapped->frequency_total(), 21u);
    EXPECT_TRUE(mapped->order().records().empty());
    // A complete-syllable lookup still finds the word with its frequency, although the order table
    // is empty.
    EXPECT_EQ(
        render(mapped->lookup_alternatives(
            std::vector<std::vector<SyllableAlternative>>{{{"ni", true}}, {{"hao", true}}}, true)),
        std::vector<std::string>{"ni hao=你好/9"});

    const auto warnings = logs->with_message("词库的频序表损坏，不用它");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, base::LogLevel::Warn);
    EXPECT_EQ(warnings[0].target, "kestrune_dictionary::dictionary");
    ASSERT_EQ(warnings[0].fields.size(), 2u);
    EXPECT_EQ(warnings[0].fields[0].name, "path");
    EXPECT_EQ(warnings[0].fields[0].value, base::path_to_utf8(path));
    EXPECT_EQ(warnings[0].fields[1].name, "error");
    EXPECT_EQ(warnings[0].fields[1].value, c.error);
  }
}

// An index whose records are out of order breaks no bounds: every lookup ends and returns
// texts that lie inside the arenas.
TEST(MapDictionary, LookupsOverAnUnsortedIndexStayInBounds) {
  TempDir dir;
  std::string text;
  const std::vector<std::string> syllables = {"a", "ai", "an", "ni", "hao", "xi", "xian", "x"};
  // The numbers drawn for a seed are the same on every platform, but std::shuffle may use them
  // differently from one standard library to another, so the shuffled index can vary between them.
  std::mt19937 random(7);
  for (int i = 0; i < 400; ++i) {
    std::string key;
    const int length = 1 + static_cast<int>(random() % 3);
    for (int s = 0; s < length; ++s) {
      key += (s ? " " : "") + syllables[random() % syllables.size()];
    }
    text += "词" + std::to_string(i) + "\t" + key + "\t" + std::to_string(random() % 100) + "\n";
  }
  DictionaryParts parts = DictionaryParts::of(must_parse(text));
  // Whole records move, so each still points at its own key and slots and the bounds checks accept
  // the file. What breaks is the key order that a search over the index would rely on.
  std::shuffle(parts.index.begin(), parts.index.end(), random);
  // Point some records at shorter keys and at no slots, as a careless producer might.
  for (std::size_t i = 0; i < parts.index.size(); i += 5) {
    // The keys are plain ASCII, so half a key still ends on a character boundary and passes the
    // mapping checks. A one-letter key becomes empty: 1 / 2 is 0.
    parts.index[i].key_length = static_cast<std::uint16_t>(parts.index[i].key_length / 2);
    parts.index[i].slot_count = 0;
  }
  auto mapped = map_dictionary(parts.write(dir));
  ASSERT_TRUE(mapped) << to_string(mapped.error());

  const std::string_view words = mapped->text().as_str();
  const std::string_view keys = mapped->keys().as_str();
  // Compares addresses, not contents: a match has to be a view into the arena itself, and a copy
  // of the same text would fail. An empty view at the arena's end counts as inside.
  const auto inside = [](std::string_view part, std::string_view arena) {
    return part.data() >= arena.data() && part.data() + part.size() <= arena.data() + arena.size();
  };
  std::size_t total = 0;
  for (int q = 0; q < 300; ++q) {
    std::vector<std::vector<SyllableAlternative>> positions(1 + random() % 3);
    for (auto& position : positions) {
      const std::size_t count = 1 + random() % 3;
      for (std::size_t a = 0; a < count; ++a) {
        const std::string& s = syllables[random() % syllables.size()];
        const bool complete = random() % 2 == 0;
        // An incomplete alternative is the syllable's first letter. It is cut from a view and not
        // with std::string::substr, whose temporary string would leave the stored view dangling.
        // The views point into syllables, which outlives the queries.
        position.push_back(
            {complete ? std::string_view(s) : std::string_view(s).substr(0, 1), complete});
      }
    }
    for (const bool exact_only : {false, true}) {
      for (const DictionaryMatch& match : mapped->lookup_alternatives(positions, exact_only)) {
        ASSERT_TRUE(inside(match.text, words));
        ASSERT_TRUE(inside(match.key, keys));
        ++total;
      }
    }
  }
  // Without a single match the checks inside the loops would pass without having tested anything.
  EXPECT_GT(total, 0u);
}

// Damaged bytes anywhere in a container give an error or a dictionary whose lookups stay in
// bounds; never a crash.
TEST(MapDictionary, DamagedContainersNeverBreakBounds) {
  TempDir dir;
  std::string text;
  for (const char* first : {"xi", "xia", "xian", "ni", "hao"}) {
    for (const char* second : {"", " an", " hao", " men", " ma"}) {
      for (int i = 0; i < 12; ++i) {
        // The word is the same throughout, while the number appended for i above 0 keeps the keys
        // distinct: 5 first parts, 5 second parts and 12 numbers give 300 keys, such as "xi an"
        // and "xi an3".
        text += std::string("词") + "\t" + first + second + (i ? std::to_string(i) : "") + "\t" +
                std::to_string(i) + "\n";
      }
    }
  }
  const std::string valid = DictionaryParts::of(must_parse(text)).builder().bytes();
  std::mt19937 random(11);
  // The syllables are views of string literals, so they stay valid for the whole run. The queries
  // mix complete syllables with bare initials.
  const std::vector<std::vector<SyllableAlternative>> queries[] = {
      {{{"x", false}}},
      {{{"xi", true}}, {{"a", false}, {"m", false}}},
      {{{"n", false}}, {{"hao", true}}},
  };
  int opened = 0;
  for (int round = 0; round < 400; ++round) {
    std::string bytes = valid;
    const int damage = 1 + static_cast<int>(random() % 6);
    for (int d = 0; d < damage; ++d) {
      // Leaves the first 32 bytes alone and overwrites one to six places after them. A place can
      // be hit twice or receive the value it already had, so a round may leave the file unchanged.
      // The right side is evaluated first, so the new byte is drawn before its position; swapping
      // the draws changes the whole sequence.
      bytes[32 + random() % (bytes.size() - 32)] = static_cast<char>(random());
    }
    auto mapped = map_dictionary(dir.write("damaged.zk", bytes));
    // A refusal is a valid outcome for damaged bytes, so these rounds just do not count as opened.
    if (!mapped) {
      continue;
    }
    ++opened;
    for (const auto& positions : queries) {
      for (const bool exact_only : {false, true}) {
        for (const DictionaryMatch& match : mapped->lookup_alternatives(positions, exact_only)) {
          // The damage may have changed the text, so there is no expected word to compare.
          // Validating reads the bytes of the view and also catches a range that cuts a character
          // in two.
          ASSERT_TRUE(base::is_valid_utf8(match.text));
          ASSERT_TRUE(base::is_valid_utf8(match.key));
        }
      }
    }
  }
  // At least one damaged file must get past the mapping checks, or no lookup was exercised.
  EXPECT_GT(opened, 0);
}

} // namespace
} // namespace kestrune::dictionary
