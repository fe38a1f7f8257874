/*
 * Rebuilds a parsed dictionary as a container and compares a written container with the dictionary
 * it came from. Building walks the index records in order, appending keys to one arena and each
 * distinct word to another, while the slot table grows in step with the index. The check maps the
 * file and compares the texts behind the records rather than their offsets, since storing repeated
 * words once can move a word to another offset. Both functions return their failures as messages
 * for the caller to print.
 */
#include "tools/data/builders/dictionary_container.h"

#include "kestrune/dictionary/dictionary_records.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrune::tools::data {

namespace {

// Record offsets are 32 bits wide, so an arena stops at 4294967295 bytes and the end of its last
// text still fits an offset.
constexpr std::uint64_t kArenaLimit = std::numeric_limits<std::uint32_t>::max();

// The slot is counted from 0 within its key, not within the whole slot table.
std::string describe_entry(std::string_view key, std::size_t slot) {
  return "key \"" + std::string(key) + "\", slot " + std::to_string(slot);
}

} // namespace

std::expected<ContainerBuilder, std::string>
dictionary_container(const dictionary::Dictionary& parsed, format::Metadata metadata) {
  std::string keys;
  std::string words;
  std::vector<dictionary::IndexRecord> index;
  std::vector<dictionary::SlotRecord> slots;
  index.reserve(parsed.index().size());
  slots.reserve(parsed.slots().size());
  // Views into `parsed`'s arena, which outlives the map.
  std::unordered_map<std::string_view, std::uint32_t> word_offsets;

  const auto parsed_slots = parsed.slots().records();
  for (const dictionary::IndexRecord& record : parsed.index().records()) {
    const std::string_view key = parsed.key_text(record);
    if (keys.size() + key.size() > kArenaLimit) {
      return std::unexpected("the key arena outgrows 4 GiB");
    }
    // Both positions are taken before this record's key and slots are appended. Keys "ab" and
    // "cde" with one and two slots get key offsets 0 and 2 and first slots 0 and 1.
    index.push_back({.key_offset = static_cast<std::uint32_t>(keys.size()),
                     .first_slot = static_cast<std::uint32_t>(slots.size()),
                     .slot_count = record.slot_count,
                     .key_length = record.key_length});
    keys.append(key);
    for (std::uint32_t i = 0; i < record.slot_count; ++i) {
      const dictionary::SlotRecord& slot = parsed_slots[record.first_slot + i];
      const std::string_view word = parsed.word_text(slot);
      // The current arena end is stored as the offset only when the word is new; a repeated word
      // yields its earlier offset. The words "to", "go", "to" get the offsets 0, 2 and 0.
      auto [found, inserted] =
          word_offsets.try_emplace(word, static_cast<std::uint32_t>(words.size()));
      if (inserted) {
        if (words.size() + word.size() > kArenaLimit) {
          return std::unexpected("the word arena outgrows 4 GiB");
        }
        words.append(word);
      }
      slots.push_back({.text_offset = found->second,
                       .frequency = slot.frequency,
                       .text_length = slot.text_length});
    }
  }

  // The entry count is the number of slots, not of keys, and has to be set before the metadata is
  // moved into the builder.
  metadata.entries = slots.size();
  ContainerBuilder builder(format::ContainerKind::Dictionary, std::move(metadata));
  builder.add_section(format::section_tag("TEXT"), words);
  builder.add_section(format::section_tag("KEYS"), keys);
  builder.add_table(format::section_tag("INDX"), std::span<const dictionary::IndexRecord>(index));
  builder.add_table(format::section_tag("SLOT"), std::span<const dictionary::SlotRecord>(slots));
  // The order is computed from the rebuilt index and slots, the same records that go into the
  // container.
  const std::vector<std::uint32_t> order = dictionary::frequency_order(index, slots);
  builder.add_table(format::section_tag("ORDR"), std::span<const std::uint32_t>(order));
  return builder;
}

std::expected<void, std::string> check_dictionary_container(const dictionary::Dictionary& expected,
                                                            const std::filesystem::path& path) {
  auto mapped = dictionary::map_dictionary(path);
  if (!mapped) {
    return std::unexpected(dictionary::to_string(mapped.error()));
  }
  const auto want_index = expected.index().records();
  const auto got_index = mapped->index().records();
  // The loop below uses positions of want_index in got_index too, so the sizes have to agree
  // first.
  if (want_index.size() != got_index.size() || expected.entry_count() != mapped->entry_count()) {
    return std::unexpected("the container holds " + std::to_string(got_index.size()) +
                           " keys and " + std::to_string(mapped->entry_count()) +
                           " entries instead of " + std::to_string(want_index.size()) + " and " +
                           std::to_string(expected.entry_count()));
  }
  const auto want_slots = expected.slots().records();
  const auto got_slots = mapped->slots().records();
  for (std::size_t i = 0; i < want_index.size(); ++i) {
    const std::string_view key = expected.key_text(want_index[i]);
    // Equal slot counts let the inner loop run to the expected count on both sides.
    if (mapped->key_text(got_index[i]) != key ||
        got_index[i].slot_count != want_index[i].slot_count) {
      return std::unexpected("key " + std::to_string(i) + " differs: \"" + std::string(key) + "\"");
    }
    for (std::uint32_t s = 0; s < want_index[i].slot_count; ++s) {
      // Each side starts from its own first_slot; only the position within the key is shared.
      const auto& want = want_slots[want_index[i].first_slot + s];
      const auto& got = got_slots[got_index[i].first_slot + s];
      if (mapped->word_text(got) != expected.word_text(want) || got.frequency != want.frequency) {
        return std::unexpected("entry differs: " + describe_entry(key, s));
      }
    }
  }
  const auto want_order = expected.order().records();
  const auto got_order = mapped->order().records();
  // With both end iterators given, std::equal also treats orders of different length as different.
  if (!std::equal(want_order.begin(), want_order.end(), got_order.begin(), got_order.end())) {
    return std::unexpected("the frequency order differs");
  }
  if (expected.frequency_total() != mapped->frequency_total()) {
    return std::unexpected("the frequency total differs");
  }
  return {};
}

} // namespace kestrune::tools::data
