/*
 * Checks the typed views over container sections and the hash index that finds a word's id.
 * Sections are built in memory, opened as a mapped container and read back as text, as tables of
 * fixed-size records or as raw bytes, next to views that own their data. The index is a list of
 * slots holding word ids; a lookup starts at the slot given by the word's hash and probes onward,
 * comparing texts through a callback. The same functions work on slots in a vector and on slots
 * mapped from a section.
 */
#include "kestrune/format/hash_index.h"
#include "kestrune/format/section_view.h"

#include "tools/container_writer/container_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune::format {
namespace {

// A record of the shape the language model's successor table uses: 8 bytes in the file.
struct PairRecord {
  // Two 4-byte fields without padding: two records fill 16 bytes, and a 12-byte section would hold
  // one and a half.
  std::uint32_t id;
  float score;
};

// The container keeps its own copy of the built bytes, so it stays usable after the builder and
// its string are gone.
Container open_sections(std::initializer_list<std::pair<const char*, std::string>> sections) {
  tools::ContainerBuilder builder(ContainerKind::LanguageModel, Metadata{.name = "views"});
  for (const auto& [tag, bytes] : sections) builder.add_section(section_tag(tag), bytes);
  auto opened = open_container_mapping(base::MappedFile::copy_of(builder.bytes()),
                                       ContainerKind::LanguageModel);
  if (!opened) ADD_FAILURE() << container_error_text(opened.error());
  return std::move(*opened);
}

// Copies the values as they lie in memory, 4 bytes each, so {0, 3, 6} becomes a 12-byte section.
std::string bytes_of(const std::vector<std::uint32_t>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4);
}

TEST(SectionViews, TextAndTablesOfAContainer) {
  const std::vector<PairRecord> pairs = {{7, -1.5f}, {9, -0.25f}};
  // The container opens although BADU is not UTF-8 and SHRT does not fit PairRecord. Those checks
  // run when a section is asked for as text or as a table, so one bad section does not block the
  // others.
  const Container c = open_sections({
      {"WORD", "的一是"},
      {"EMPT", ""},
      {"BADU", "\xFF"},
      {"SUCC", std::string(reinterpret_cast<const char*>(pairs.data()), 16)},
      {"SHRT", std::string(12, '\0')},
      {"OFFS", bytes_of({0, 3, 6})},
  });

  EXPECT_EQ(container_text_section(c, section_tag("WORD"))->as_str(), "的一是");
  EXPECT_EQ(container_text_section(c, section_tag("EMPT"))->as_str(), "");
  EXPECT_EQ(container_error_text(container_text_section(c, section_tag("BADU")).error()),
            "malformed section BADU: text is not valid UTF-8");
  EXPECT_EQ(container_error_text(container_text_section(c, section_tag("NONE")).error()),
            "missing section NONE");

  auto succ = c.table<PairRecord>(section_tag("SUCC"));
  ASSERT_TRUE(succ);
  ASSERT_EQ(succ->records().size(), 2u);
  EXPECT_EQ(succ->records()[1].id, 9u);
  EXPECT_EQ(succ->records()[1].score, -0.25f);
  // Zero is a multiple of the record size, so an empty section is an empty table, unlike a missing
  // one, which is an error.
  EXPECT_EQ(c.table<PairRecord>(section_tag("EMPT"))->records().size(), 0u);
  EXPECT_EQ(container_error_text(c.table<PairRecord>(section_tag("SHRT")).error()),
            "malformed section SHRT: length is not a multiple of the element size or misaligned");
  EXPECT_EQ(container_error_text(c.table<PairRecord>(section_tag("NONE")).error()),
            "missing section NONE");

  auto offs = c.table<std::uint32_t>(section_tag("OFFS"));
  ASSERT_TRUE(offs);
  EXPECT_EQ(std::vector<std::uint32_t>(offs->records().begin(), offs->records().end()),
            (std::vector<std::uint32_t>{0, 3, 6}));

  auto raw = container_section(c, section_tag("WORD"));
  ASSERT_TRUE(raw);
  // Three characters of 3 bytes each.
  EXPECT_EQ(raw->size(), 9u);
  EXPECT_FALSE(container_section(c, section_tag("NONE")));
}

TEST(SectionViews, OwnedAndMappedViewsAnswerAlike) {
  const Container c = open_sections({{"WORD", "词条"}, {"OFFS", bytes_of({4, 5})}});
  const TextView mapped = *container_text_section(c, section_tag("WORD"));
  const TextView owned = TextView::owned("词条");
  EXPECT_TRUE(mapped.is_mapped());
  EXPECT_FALSE(owned.is_mapped());
  EXPECT_EQ(mapped.as_str(), owned.as_str());

  const auto mapped_table = *c.table<std::uint32_t>(section_tag("OFFS"));
  const auto owned_table = TableView<std::uint32_t>::owned({4, 5});
  ASSERT_EQ(mapped_table.size(), owned_table.size());
  for (std::size_t i = 0; i < owned_table.size(); ++i) {
    EXPECT_EQ(mapped_table.records()[i], owned_table.records()[i]);
  }
  EXPECT_TRUE(TextView().as_str().empty());
  EXPECT_TRUE(TableView<std::uint32_t>().records().empty());
}

TEST(HashIndex, TheHashOfAbc) {
  // Slot lists stored in a file were placed by this hash, so a changed value would send lookups to
  // the wrong slots. The capacity is a power of two, and the mask picks the home slot: the last
  // hex digit of word_hash("abc") is d, so among 16 slots it is 13.
  EXPECT_EQ(fnv1a64("abc"), 0xe71fa2190541574bULL);
  EXPECT_EQ(word_hash("abc"), 0x33ebaf9927cbc5bdULL);
  EXPECT_EQ(word_hash("abc") & (16 - 1), 13u);
  static_assert(word_hash("abc") == 0x33ebaf9927cbc5bdULL);
}

TEST(HashIndex, CapacityIsAtLeastTwiceTheWords) {
  // The capacity is the smallest power of two that is at least twice the count, and never below
  // 16: 9 words need 18 and get 32, while 8 fit 16 exactly.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = {
      {0, 16}, {1, 16}, {8, 16}, {9, 32}, {16, 32}, {17, 64}, {100, 256}, {4096, 8192}};
  for (const auto& [n, capacity] : cases) {
    EXPECT_EQ(hash_index_capacity(n), capacity) << n;
  }
}

TEST(HashIndex, BuildsAndFindsEveryWord) {
  std::vector<std::string> words;
  for (int i = 0; i < 1000; ++i) words.push_back("词" + std::to_string(i * 7919));
  const auto text_of = [&](std::uint32_t id) -> std::string_view { return words[id]; };
  const auto slots = build_hash_index(words.size(), text_of);
  EXPECT_EQ(slots.size(), 2048u);
  EXPECT_TRUE(validate_hash_index(slots, words.size()));
  for (std::uint32_t id = 0; id < words.size(); ++id) {
    EXPECT_EQ(find_in_hash_index(slots, words[id], text_of), id);
  }
  EXPECT_EQ(find_in_hash_index(slots, "not there", text_of), std::nullopt);
  EXPECT_EQ(find_in_hash_index(slots, "", text_of), std::nullopt);

  // The same slots mapped from a HASH section give the same answers.
  const Container c = open_sections({{"HASH", bytes_of(slots)}});
  const HashIndex mapped{*c.table<std::uint32_t>(section_tag("HASH"))};
  EXPECT_TRUE(mapped.validate(words.size()));
  EXPECT_EQ(mapped.find(words[123], text_of), 123u);
}

TEST(HashIndex, AnEmptyIndexFindsNothing) {
  const auto none = [](std::uint32_t) -> std::string_view { return ""; };
  const auto slots = build_hash_index(0, none);
  EXPECT_EQ(slots, std::vector<std::uint32_t>(16, kHashEmptySlot));
  EXPECT_TRUE(validate_hash_index(slots, 0));
  EXPECT_EQ(find_in_hash_index(slots, "abc", none), std::nullopt);
  // A list with no slots has no home slot to start from, so the lookup must answer before it reads
  // one.
  EXPECT_EQ(find_in_hash_index({}, "abc", none), std::nullopt);
}

TEST(HashIndex, ProbingWrapsPastTheLastSlot) {
  // Words whose home slot is the last of 16, found by search, so their probe paths wrap.
  std::vector<std::string> words;
  for (int i = 0; words.size() < 3; ++i) {
    std::string w = "w" + std::to_string(i);
    // Three words need only the minimum of 16 slots, so the mask here is 15, and it must match the
    // capacity the build picks.
    if ((word_hash(w) & 15) == 15) words.push_back(w);
  }
  const auto text_of = [&](std::uint32_t id) -> std::string_view { return words[id]; };
  const auto slots = build_hash_index(words.size(), text_of);
  // Ids are placed in ascending order: 0 takes the home slot 15, 1 wraps to slot 0, and 2 moves on
  // to slot 1.
  EXPECT_EQ(slots[15], 0u);
  EXPECT_EQ(slots[0], 1u);
  EXPECT_EQ(slots[1], 2u);
  EXPECT_EQ(find_in_hash_index(slots, words[2], text_of), 2u);
  // A missing word with the same home walks to the first EMPTY slot.
  std::string other;
  for (int i = 0; other.empty(); ++i) {
    std::string w = "x" + std::to_string(i);
    if ((word_hash(w) & 15) == 15) other = w;
  }
  // The probe passes slots 15, 0 and 1, whose texts differ, and stops at the empty slot 2.
  EXPECT_EQ(find_in_hash_index(slots, other, text_of), std::nullopt);
}

TEST(HashIndex, OfTwoEqualTextsTheLowerIdIsFound) {
  const std::vector<std::string> words = {"同", "异", "同"};
  const auto text_of = [&](std::uint32_t id) -> std::string_view { return words[id]; };
  const auto slots = build_hash_index(words.size(), text_of);
  EXPECT_TRUE(validate_hash_index(slots, 3));
  // Both copies share a home slot. Id 0 is placed first and so lies earlier on the probe path,
  // where the lookup stops at the first equal text.
  EXPECT_EQ(find_in_hash_index(slots, "同", text_of), 0u);
}

TEST(HashIndex, ValidationRejectsBrokenSlotLists) {
  std::vector<std::uint32_t> full(16);
  for (std::uint32_t i = 0; i < 16; ++i) full[i] = i;
  std::vector<std::uint32_t> holds_n(16, kHashEmptySlot);
  // With two words the valid ids are 0 and 1, so an id equal to the count is already out of range.
  holds_n[3] = 2;
  holds_n[4] = 0;
  std::vector<std::uint32_t> too_few(16, kHashEmptySlot);
  too_few[0] = 0;

  EXPECT_FALSE(validate_hash_index({}, 0));
  // These slots are all empty, as they should be for zero words; only the length is wrong, since
  // 24 is not a power of two.
  EXPECT_FALSE(validate_hash_index(std::vector<std::uint32_t>(24, kHashEmptySlot), 0));
  EXPECT_FALSE(validate_hash_index(full, 16));
  EXPECT_FALSE(validate_hash_index(holds_n, 2));
  // One used slot cannot cover two words, so word 1 could not be found.
  EXPECT_FALSE(validate_hash_index(too_few, 2));
  holds_n[3] = 1;
  // Validation gets no texts, so it accepts ids in slots 3 and 4 without knowing whether their
  // words hash there.
  EXPECT_TRUE(validate_hash_index(holds_n, 2));

  // An index with no EMPTY slot does not make a lookup spin.
  const auto text_of = [](std::uint32_t) -> std::string_view { return "other"; };
  // No text matches and no empty slot ends the probe, so the lookup must stop by itself after a
  // limited number of steps.
  EXPECT_EQ(find_in_hash_index(full, "abc", text_of), std::nullopt);
}

} // namespace
} // namespace kestrune::format
