/*
 * Checks glossary containers by writing them to a temporary folder, mapping them and looking words
 * up. One test builds a container from text and compares its answers with those of the same text
 * read directly; the others start from GlossParts, whose records and hash slots can be filled,
 * indexed and then damaged before writing. Errors fall into two kinds here: Corrupt where records
 * or slots do not fit together, Format where the container, a section's size or the file itself is
 * unusable. The last test damages random bytes and checks that whatever still opens gives valid
 * text.
 */
#include "kestrune/translate/glossary.h"

#include "kestrune/base/log.h"
#include "kestrune/base/text.h"
#include "tests/support/temp_dir.h"
#include "tests/translate/glossary_test_support.h"
#include "tools/data/builders/glossary_container.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace kestrune::translate {
namespace {

using core::Language;
using test::gloss_text;
using test::GlossParts;

// A failure is recorded but does not stop the test: an empty table is returned, so the caller's
// lookups miss instead of dereferencing an absent value.
GlossTable map_ok(const std::filesystem::path& path, Language language = Language::English) {
  auto table = map_glossary_container(language, path);
  EXPECT_TRUE(table.has_value()) << (table ? "" : to_string(table.error()));
  return table ? std::move(*table) : GlossTable(language, GlossTable::WordMap{});
}

// A glossary with tags, readings, repeated words, comments and CRLF, as the data tool reads it.
constexpr std::string_view kGlossaryText = "# test glossary\r\n"
                                           "苹果\tn. apple\tv. to apple\tignored\n"
                                           "食べる\tv. 吃|たべる\n"
                                           "猫\t\t n. 猫|ねこ \r\n"
                                           "再见\tgoodbye\n"
                                           "再见\tphr. bye\tint. see you\n"
                                           "e.g.\te.g. for example\n"
                                           "竖线\tpipe|\n"
                                           "读音\t|かな\n";

TEST(GlossaryContainer, AnswersLikeTheTextItWasBuiltFrom) {
  const kestrune::testing::TempDir dir;
  auto entries = tools::data::parse_glossary_text(kGlossaryText);
  ASSERT_TRUE(entries.has_value()) << entries.error();
  auto builder = tools::data::glossary_container(*entries, {.name = "built"});
  ASSERT_TRUE(builder.has_value()) << builder.error();
  const auto path = dir / "glossary.zk";
  ASSERT_TRUE(builder->write(path).has_value());
  const auto tsv = dir.write("glossary.tsv", kGlossaryText);

  // Both files go through the same call, which tells a container from text by its magic bytes.
  auto mapped = load_glossary_file(Language::Japanese, path);
  auto parsed = load_glossary_file(Language::Japanese, tsv);
  ASSERT_TRUE(mapped.has_value()) << to_string(mapped.error());
  ASSERT_TRUE(parsed.has_value()) << to_string(parsed.error());
  // Without this check, a container that was not really mapped could still pass the comparisons
  // below.
  EXPECT_TRUE(mapped->is_mapped());
  EXPECT_EQ(glossary_entry_count(*mapped), glossary_entry_count(*parsed));
  for (const auto& entry : *entries) {
    SCOPED_TRACE(entry.word);
    // Equality alone would also hold if both tables missed the word, so the next line asks for a
    // hit as well.
    EXPECT_EQ(mapped->lookup_gloss(entry.word), parsed->lookup_gloss(entry.word));
    EXPECT_TRUE(mapped->lookup_gloss(entry.word).has_value());
  }
  EXPECT_EQ(gloss_text(mapped->lookup_gloss("食べる")), "v. 吃|たべる");
  // The text has two lines for this word; the later one replaces the earlier, so "goodbye" is gone
  // rather than merged in.
  EXPECT_EQ(gloss_text(mapped->lookup_gloss("再见")), "phr. bye; int. see you");
  // The builder was given only a name, so the language in the answer is the one passed to
  // load_glossary_file.
  EXPECT_EQ(mapped->lookup_gloss("猫")->language, Language::Japanese);
  // Lookup is exact: another word, a prefix of a stored word, a stored word with a trailing space
  // and the empty string all miss.
  for (std::string_view miss : {"狗", "苹", "苹果 ", ""}) {
    EXPECT_EQ(mapped->lookup_gloss(miss), parsed->lookup_gloss(miss)) << miss;
    EXPECT_EQ(gloss_text(mapped->lookup_gloss(miss)), "-") << miss;
  }
}

TEST(GlossaryContainer, RecordsReadAsTheirSpansSay) {
  const kestrune::testing::TempDir dir;
  // index() comes after the last add, because an entry that no hash slot names makes the mapping
  // fail.
  GlossParts parts;
  parts.add("三", {{"one", "", "n"}, {"two", "ni", ""}, {"three", "", "adj"}})
      .add("空", {{"", "", ""}})
      .add("怪", {{"odd", "", "xyz"}}) // a tag no part of speech has is none
      .index();
  const GlossTable table = map_ok(parts.write(dir));
  EXPECT_EQ(glossary_entry_count(table), 3u);
  EXPECT_EQ(gloss_text(table.lookup_gloss("三")), "n. one; two|ni"); // three senses give two
  const auto empty = table.lookup_gloss("空");
  ASSERT_TRUE(empty.has_value());
  // A blank sense does not turn the entry into a miss: the lookup has a value, holding one default
  // Sense.
  ASSERT_EQ(empty->senses.size(), 1u);
  EXPECT_EQ(empty->senses[0], core::Sense{});
  EXPECT_EQ(gloss_text(table.lookup_gloss("怪")), "odd");
}

TEST(GlossaryContainer, NoEntriesIsValidAndEveryLookupMisses) {
  const kestrune::testing::TempDir dir;
  GlossParts parts;
  parts.index();
  // An index over no entries still has slots. A HASH section with none at all is refused, as the
  // "no slots" case below shows.
  ASSERT_EQ(parts.hash.size(), 16u);
  const GlossTable table = map_ok(parts.write(dir));
  EXPECT_EQ(glossary_entry_count(table), 0u);
  EXPECT_EQ(gloss_text(table.lookup_gloss("a")), "-");
  EXPECT_EQ(gloss_text(table.lookup_gloss("")), "-");
}

TEST(GlossaryContainer, MappingLogsLanguageEntriesAndName) {
  const kestrune::testing::TempDir dir;
  GlossParts parts;
  parts.add("a", {{"one", "", ""}}).index();
  // The capture must be in place before the mapping, since the event is logged while the file is
  // being mapped.
  base::ScopedLogCapture logs;
  map_ok(parts.write(dir), Language::Chinese);
  const auto events = logs->with_message("释义表已映射");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, base::LogLevel::Debug);
  EXPECT_EQ(events[0].target, "kestrune_translate::glossary");
  EXPECT_EQ(*events[0].field("language"), "zh");
  EXPECT_EQ(*events[0].field("entries"), "1");
  EXPECT_EQ(*events[0].field("name"), "test glossary");
}

// A small valid glossary to damage: "猫" spans three bytes, so a span can cut it.
GlossParts sample_parts() {
  // Entry 0 has one sense and entry 1 has two, so the valid indices are 0 to 1 for entries and 0
  // to 2 for senses.
  GlossParts parts;
  parts.add("猫", {{"n. cat", "", "n"}}).add("dog", {{"狗", "いぬ", ""}, {"hound", "", "n"}});
  return parts;
}

TEST(GlossaryContainer, RecordsOutsideTheirSectionsAreCorrupt) {
  const std::string entry_error =
      "corrupt glossary file: entry points outside the arena or sense table";
  const std::string sense_error = "corrupt glossary file: sense points outside the arena";
  const std::string hash_error = "corrupt glossary file: hash index does not match the entry table";
  struct Case {
    std::string_view name;
    std::function<void(GlossParts&)> damage;
    // Refers to one of the local strings above, which must outlive the array of cases.
    const std::string& error;
  };
  // Each case breaks one bound. With word_offset 0xFFFFFFFF and a word of 3 bytes, a 32-bit sum
  // would wrap to 2 and seem to lie inside the arena, so the end has to be computed more widely or
  // compared another way. Empty spans are checked too: a reading of no bytes is still refused when
  // its offset is text.size() + 1.
  const Case cases[] = {
      {"word past the arena", [](GlossParts& p) { p.entries[1].word_offset = p.text.size(); },
       entry_error},
      {"word offset past u32 sums", [](GlossParts& p) { p.entries[0].word_offset = 0xFFFFFFFF; },
       entry_error},
      {"word cuts a character", [](GlossParts& p) { p.entries[0].word_length = 2; }, entry_error},
      {"word starts inside a character", [](GlossParts& p) { p.entries[0].word_offset = 1; },
       entry_error},
      {"senses past the table", [](GlossParts& p) { p.entries[1].sense_count = 3; }, entry_error},
      {"first sense past the table", [](GlossParts& p) { p.entries[0].first_sense = 0xFFFFFFFF; },
       entry_error},
      // No entry uses the extra record; it is refused all the same.
      {"unused sense one byte past the arena",
       [](GlossParts& p) {
         p.senses.push_back(
             {.text_offset = static_cast<std::uint32_t>(p.text.size()), .text_length = 1});
       },
       sense_error},
      {"empty reading offset past the arena",
       [](GlossParts& p) { p.senses[0].reading_offset = p.text.size() + 1; }, sense_error},
      {"empty tag offset inside a character",
       [](GlossParts& p) { p.senses[0].part_of_speech_offset = 1; }, sense_error},
      {"sense text past the arena", [](GlossParts& p) { p.senses[2].text_length = 0xFFFF; },
       sense_error},
      {"no empty slot", [](GlossParts& p) { p.hash.assign(2, 0); }, hash_error},
      {"slot count not a power of two", [](GlossParts& p) { p.hash.push_back(0xFFFFFFFF); },
       hash_error},
      {"slot past the entries",
       [](GlossParts& p) {
         // The slot is found by its value, as its position depends on the word's hash. Two entries
         // make 0 and 1 the valid indices, so 2 is the first one past them.
         for (auto& slot : p.hash) {
           if (slot == 1)
             slot = 2;
         }
       },
       hash_error},
      {"an entry missing from the index",
       [](GlossParts& p) {
         // The entry record itself stays intact, but no slot leads to it any more. The whole file
         // is refused rather than opened with a word that can't be found.
         for (auto& slot : p.hash) {
           if (slot == 1)
             slot = format::kHashEmptySlot;
         }
       },
       hash_error},
      {"no slots", [](GlossParts& p) { p.hash.clear(); }, hash_error},
  };
  const kestrune::testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a fresh sample, and the damage comes after index(), so the index
    // still describes the undamaged records unless the case changes it.
    GlossParts parts = sample_parts();
    parts.index();
    c.damage(parts);
    auto table = map_glossary_container(Language::English, parts.write(dir));
    ASSERT_FALSE(table.has_value());
    EXPECT_EQ(table.error().kind, TranslateError::Kind::Corrupt);
    EXPECT_EQ(to_string(table.error()), c.error);
  }
}

TEST(GlossaryContainer, RefusedContainersAreFormatErrors) {
  const kestrune::testing::TempDir dir;
  GlossParts parts = sample_parts();
  parts.index();
  const std::string valid = parts.builder().bytes();

  // The sample's sections, with `tag` left out (no bytes) or replaced.
  auto altered = [&](std::string_view tag, std::optional<std::string> replacement) {
    // Copies the records' memory as it stands, so a section holds exactly the structs' layout.
    auto bytes_of = [](const auto& records) {
      return std::string(reinterpret_cast<const char*>(records.data()),
                         records.size() * sizeof(records[0]));
    };
    const std::pair<std::string_view, std::string> sections[] = {
        {"TEXT", parts.text},
        {"ENTR", bytes_of(parts.entries)},
        {"SENS", bytes_of(parts.senses)},
        {"HASH", bytes_of(parts.hash)},
    };
    tools::ContainerBuilder builder(format::ContainerKind::Glossary, {.name = "altered"});
    for (const auto& [t, bytes] : sections) {
      // An empty tag matches no section, so altered("", std::nullopt) keeps all four. A matching
      // tag without a replacement leaves the section out altogether, which differs from adding one
      // with no bytes.
      if (t != tag) {
        builder.add_section(format::section_tag(t), bytes);
      } else if (replacement) {
        builder.add_section(format::section_tag(t), *replacement);
      }
    }
    return builder.bytes();
  };
  auto without = [&](std::string_view tag) { return altered(tag, std::nullopt); };
  auto with_section = [&](std::string_view tag, std::string bytes) {
    return altered(tag, std::move(bytes));
  };
  // The same sections unaltered open, so each case below fails for its own damage only.
  ASSERT_TRUE(
      load_glossary_file(Language::English, dir.write("whole.zk", altered("", std::nullopt)))
          .has_value());
  tools::ContainerBuilder dictionary(format::ContainerKind::Dictionary, {.name = "dict"});

  // The sizes miss whole records: 11 bytes is one short of a 12-byte entry, and 30 is one and a
  // half senses of 20. The two-byte TEXT is also too short for the word 猫, which alone would be
  // Corrupt, so a Format error shows that the encoding is checked first. The last case keeps 31
  // bytes, one less than the 32 that the random-damage test leaves alone as the header.
  const std::pair<std::string_view, std::string> cases[] = {
      {"missing TEXT", without("TEXT")},
      {"missing ENTR", without("ENTR")},
      {"missing SENS", without("SENS")},
      {"missing HASH", without("HASH")},
      {"TEXT not UTF-8", with_section("TEXT", "\xff\xfe")},
      {"ENTR short by a byte", with_section("ENTR", std::string(11, '\0'))},
      {"SENS not a multiple of 20", with_section("SENS", std::string(30, '\0'))},
      {"HASH of 6 bytes", with_section("HASH", std::string(6, '\xff'))},
      {"wrong kind", dictionary.bytes()},
      {"cut short", valid.substr(0, valid.size() / 2)},
      {"header only", valid.substr(0, 31)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    // The container magic is present in every case, so the file is never read as text.
    auto table = load_glossary_file(Language::English, dir.write("refused.zk", bytes));
    ASSERT_FALSE(table.has_value());
    EXPECT_EQ(table.error().kind, TranslateError::Kind::Format);
    EXPECT_THAT(to_string(table.error()), ::testing::StartsWith("glossary file: "));
  }
  // An absent file gives an error of the Format kind too, not an empty table.
  auto missing = map_glossary_container(Language::English, dir / "absent.zk");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, TranslateError::Kind::Format);
}

// Random bytes anywhere after the header: the file is refused or, when it opens, every lookup
// gives valid text without reading outside the mapping (run under a sanitizer to see it).
TEST(GlossaryContainer, RandomDamageNeverReadsOutOfBounds) {
  const kestrune::testing::TempDir dir;
  GlossParts parts;
  std::vector<std::string> words;
  // The remainders mix empty and filled spans: entry 0 has no reading and no first tag but a "v"
  // on its second sense, while entry 1 has a reading and an "n" but no second tag.
  for (int i = 0; i < 40; ++i) {
    words.push_back("词" + std::to_string(i));
    parts.add(words.back(), {{"n. sense", i % 2 ? "よみ" : "", i % 3 ? "n" : ""},
                             {"第二", "", i % 5 ? "" : "v"}});
  }
  parts.index();
  // Never added to parts, so the lookups also follow the damaged index for a word it does not
  // hold.
  words.push_back("missing");
  const std::string valid = parts.builder().bytes();
  // The fixed seed gives the same damage on every run, so a failing round can be repeated.
  std::mt19937 random(5);
  int opened = 0;
  for (int round = 0; round < 400; ++round) {
    std::string bytes = valid;
    const int damage = 1 + static_cast<int>(random() % 6);
    for (int d = 0; d < damage; ++d) {
      // Positions run from 32 to the last byte, which keeps the header and its magic whole. The
      // value is drawn before the position, because an assignment evaluates its right side first.
      bytes[32 + random() % (bytes.size() - 32)] = static_cast<char>(random());
    }
    auto table = load_glossary_file(Language::English, dir.write("damaged.zk", bytes));
    if (!table) {
      continue;
    }
    ++opened;
    // Damage may turn a hit into a miss or change its text, so neither is checked; only the form
    // of what comes back is.
    for (const std::string& word : words) {
      if (const auto gloss = table->lookup_gloss(word)) {
        // A lookup gives at most two senses, even if the damage has raised an entry's sense count.
        ASSERT_LE(gloss->senses.size(), 2u);
        for (const core::Sense& sense : gloss->senses) {
          ASSERT_TRUE(base::is_valid_utf8(sense.text));
          ASSERT_TRUE(!sense.reading || base::is_valid_utf8(*sense.reading));
        }
      }
    }
  }
  // If every damaged file were refused, the lookups above would never run and the test would pass
  // without having checked them.
  EXPECT_GT(opened, 0);
}

} // namespace
} // namespace kestrune::translate
