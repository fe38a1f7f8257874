/*
 * Builds a Dictionary by parsing tab-separated text into owned arenas and tables, or by mapping a
 * container and checking its records; both ways end in the same private constructor. Records hold
 * offsets and lengths into two byte arenas, one for words and one for keys, and an index record
 * names a run of neighbouring slots. The parser sorts its entries by key bytes before grouping
 * them, and the binary search of prefix_range depends on that order. Mapping checks the bounds of
 * the records once, and key_text and word_text check them again on use.
 */
#include "kestrune/dictionary/dictionary.h"

#include "kestrune/base/fatal.h"
#include "kestrune/base/lines.h"
#include "kestrune/base/log.h"
#include "kestrune/base/path.h"
#include "kestrune/base/text.h"
#include "kestrune/dictionary/internal/dictionary_data.h"
#include "kestrune/dictionary/internal/tab_fields.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrune::dictionary {
namespace {

constexpr std::string_view kLogTarget = "kestrune_dictionary::dictionary";
constexpr std::size_t kMaxFieldBytes = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t kMaxArenaBytes = std::numeric_limits<std::uint32_t>::max();

// map_dictionary requires the first four sections; only ORDR may be absent or dropped.
constexpr format::SectionTag kTextTag = format::section_tag("TEXT");
constexpr format::SectionTag kKeysTag = format::section_tag("KEYS");
constexpr format::SectionTag kIndexTag = format::section_tag("INDX");
constexpr format::SectionTag kSlotTag = format::section_tag("SLOT");
constexpr format::SectionTag kOrderTag = format::section_tag("ORDR");

// An accepted line before sorting.
struct Entry {
  std::uint64_t key_head; // the first eight key bytes, big-endian, zero-padded
  std::uint32_t key_offset;
  std::uint32_t text_offset;
  std::uint32_t frequency;
  std::uint32_t order; // position in the file, for the tie of equal key and frequency
  std::uint16_t key_length;
  std::uint16_t text_length;
};

// Orders like the bytes themselves as far as eight bytes go, so most comparisons of the sort
// need no look at the key arena.
std::uint64_t key_head(std::string_view key) {
  std::uint64_t head = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    // The cast keeps bytes from 0x80 up from being sign-extended over the bytes already shifted
    // in. "ni" gives 0x6E69000000000000, below the head of "ni hao"; "zhong gua" and "zhong guo"
    // share a head, so the sort must compare them in full.
    head = head << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  }
  return head;
}

// Appends the pieces of `pinyin` between runs of white space, joined by one space. Nothing
// else is normalised: case, apostrophes, tone marks and digits stay.
void append_key(std::string& arena, std::string_view pinyin) {
  // Together these flags drop white space at both ends: a gap counts only after some text and is
  // written only before more text. " ni \t hao " appends "ni hao".
  bool any = false;
  bool gap = false;
  for (std::size_t pos = 0; pos < pinyin.size();) {
    // The decoder moves pos past a whole character, so the start is kept to copy its original
    // bytes.
    const std::size_t start = pos;
    const auto byte = static_cast<unsigned char>(pinyin[pos]);
    bool space;
    if (byte < 0x80) { // most pinyin is ASCII: skip the decoder
      space = byte == ' ' || (byte >= '\t' && byte <= '\r');
      ++pos;
    } else {
      space = base::is_white_space(base::next_code_point(pinyin, pos));
    }
    if (space) {
      gap = any;
      continue;
    }
    if (gap) {
      arena.push_back(' ');
      gap = false;
    }
    arena.append(pinyin.substr(start, pos - start));
    any = true;
  }
}

// True when byte `at` of valid UTF-8 `text` starts a character or is its end.
bool on_boundary(std::string_view text, std::uint64_t at) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 for them
  // alone.
  return at == text.size() ||
         (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

// True when [offset, offset + length) lies inside `arena` and cuts no character.
bool is_character_range(std::string_view arena, std::uint64_t offset, std::uint64_t length) {
  // The order of the tests matters: once offset is known to be within the arena, the subtraction
  // cannot wrap, and offset + length cannot overflow. With 10 bytes, offset 8 and length 3 fail
  // because 3 > 2.
  return offset <= arena.size() && length <= arena.size() - offset && on_boundary(arena, offset) &&
         on_boundary(arena, offset + length);
}

} // namespace

namespace internal {

// Needs the keys of the range in ascending byte order. For "hao", "ni", "ni hao", "nin", "wo" and
// the prefix "ni", the first search stops at 1 and the second at 4, giving {1, 4}. Without a match
// the result is an empty range at the place where the prefix would sort; an empty prefix gives the
// whole clamped range.
IndexRange prefix_range(const DictionaryData& data, std::string_view prefix, IndexRange range) {
  // The end is clamped to the table first and the beginning to that end, so a range that is
  // inverted or past the table becomes empty.
  std::size_t hi = std::min(range.end, data.index.size());
  std::size_t lo = std::min(range.begin, hi);
  const std::size_t end = hi;
  while (lo < hi) { // first key not less than the prefix
    const std::size_t mid = lo + (hi - lo) / 2;
    if (data.key(mid) < prefix) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  const std::size_t start = lo;
  // The first search has moved hi down to the start, so it is reset; lo stays, as no key before it
  // can match.
  hi = end;
  while (lo < hi) { // the keys that begin with the prefix come first from there
    const std::size_t mid = lo + (hi - lo) / 2;
    if (data.key(mid).starts_with(prefix)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return {start, lo};
}

} // namespace internal

internal::DictionaryData Dictionary::data() const {
  return {text_.as_str(), keys_.as_str(), index_.records(), slots_.records(), order_.records()};
}

std::string_view Dictionary::key_text(const IndexRecord& record) const {
  const std::string_view arena = keys_.as_str();
  // Checked before substr, which would throw for an offset past the end and silently shorten a
  // length that is too long.
  if (record.key_offset > arena.size() || record.key_length > arena.size() - record.key_offset) {
    base::fatal(format::kMappedTableInvariant);
  }
  return arena.substr(record.key_offset, record.key_length);
}

std::string_view Dictionary::word_text(const SlotRecord& slot) const {
  const std::string_view arena = text_.as_str();
  // Comparing against the remaining bytes avoids adding offset and length, a sum that could wrap
  // in 32 bits.
  if (slot.text_offset > arena.size() || slot.text_length > arena.size() - slot.text_offset) {
    base::fatal(format::kMappedTableInvariant);
  }
  return arena.substr(slot.text_offset, slot.text_length);
}

IndexRange Dictionary::prefix_range(std::string_view prefix, IndexRange range) const {
  return internal::prefix_range(data(), prefix, range);
}

std::expected<Dictionary, DictionaryError> parse_dictionary_tsv(std::string_view text) {
  std::string words;
  std::string keys;
  // Entries keep offsets instead of views because appending to the arenas may reallocate them.
  std::vector<Entry> entries;

  for (const base::Line& line : base::Lines(text)) {
    const std::string_view trimmed = base::trim_white_space(line.text);
    if (internal::is_skipped_line(trimmed)) {
      continue;
    }
    const auto fields = internal::split_tab_fields<3>(trimmed);
    const std::string_view word = fields.field[0];
    const std::string_view pinyin = fields.field[1];
    if (word.empty()) {
      return std::unexpected(DictionaryError::parse(line.number, kMissingWord));
    }
    if (!fields.has(1) || pinyin.empty()) {
      return std::unexpected(DictionaryError::parse(line.number, kMissingPinyin));
    }
    // A line that ends in a tab after the pinyin also gets 1, since trimming the line has removed
    // that tab and with it the third field.
    std::uint32_t frequency = 1;
    if (fields.has(2)) {
      const auto parsed = base::parse_u32(base::trim_white_space(fields.field[2]));
      if (!parsed) {
        return std::unexpected(DictionaryError::parse(line.number, kBadFrequency));
      }
      frequency = *parsed;
    }
    if (word.size() > kMaxFieldBytes) {
      return std::unexpected(DictionaryError::parse(line.number, kWordTooLong));
    }
    if (pinyin.size() > kMaxFieldBytes) {
      return std::unexpected(DictionaryError::parse(line.number, kPinyinTooLong));
    }
    // The normalised key is never longer than the pinyin field, so both fit their u16
    // lengths; the arenas must stay addressable by the records' u32 offsets.
    if (words.size() + word.size() > kMaxArenaBytes ||
        keys.size() + pinyin.size() > kMaxArenaBytes) {
      return std::unexpected(DictionaryError::parse(line.number, kDictionaryTooLarge));
    }
    Entry entry{};
    // The count fits in 32 bits: an accepted word has at least one byte, so there are never more
    // entries than bytes in the word arena, which is capped above.
    entry.order = static_cast<std::uint32_t>(entries.size());
    // Both offsets are the arena sizes before this line's text is appended, so they must be read
    // ahead of the appends below.
    entry.text_offset = static_cast<std::uint32_t>(words.size());
    entry.text_length = static_cast<std::uint16_t>(word.size());
    entry.key_offset = static_cast<std::uint32_t>(keys.size());
    entry.frequency = frequency;
    words.append(word);
    append_key(keys, pinyin);
    // Measured after the append because normalising can shorten the field: "ni  hao" with two
    // spaces has seven bytes, its key six.
    entry.key_length = static_cast<std::uint16_t>(keys.size() - entry.key_offset);
    entry.key_head = key_head(std::string_view(keys).substr(entry.key_offset, entry.key_length));
    entries.push_back(entry);
  }

  const auto key_of = [&keys](const Entry& e) {
    return std::string_view(keys).substr(e.key_offset, e.key_length);
  };
  // Key bytes ascending, then frequency descending, then file order: the order of a stable
  // sort, with a total order that lets the faster unstable sort give it.
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (a.key_head != b.key_head) {
      return a.key_head < b.key_head;
    }
    // Equal heads do not mean equal keys, as the keys may differ after the eighth byte.
    if (const int order = key_of(a).compare(key_of(b)); order != 0) {
      return order < 0;
    }
    return a.frequency != b.frequency ? a.frequency > b.frequency : a.order < b.order;
  });

  // Equal keys are neighbours after the sort, so comparing with the last record is enough to group
  // them. Entries "ni" 5, "ni" 3 and "ni hao" 2 give two records: first_slot 0 with slot_count 2,
  // and first_slot 2 with slot_count 1.
  std::vector<IndexRecord> index;
  std::vector<SlotRecord> slots;
  slots.reserve(entries.size());
  std::uint64_t total = 0;
  for (const Entry& e : entries) {
    // Compares bytes, not offsets: each line appended its own copy of the key, and the record
    // refers to the copy of the first entry in its group.
    if (!index.empty() && key_of(e) == std::string_view(keys).substr(index.back().key_offset,
                                                                     index.back().key_length)) {
      ++index.back().slot_count;
    } else {
      index.push_back(IndexRecord{.key_offset = e.key_offset,
                                  .first_slot = static_cast<std::uint32_t>(slots.size()),
                                  .slot_count = 1,
                                  .key_length = e.key_length});
    }
    // One slot per entry, in sorted order: a word repeated under the same key keeps separate
    // slots, and each adds to the total.
    slots.push_back(SlotRecord{
        .text_offset = e.text_offset, .frequency = e.frequency, .text_length = e.text_length});
    total += e.frequency;
  }

  base::log_debug(kLogTarget, "词库加载完成", {{"entries", slots.size()}, {"keys", index.size()}});
  // Has to run before the tables are moved into the result below.
  std::vector<std::uint32_t> order = frequency_order(index, slots);
  // The records stay valid through these moves because they hold offsets; a short string may
  // change its address when moved.
  return Dictionary(format::TextView::owned(std::move(words)),
                    format::TextView::owned(std::move(keys)),
                    format::TableView<IndexRecord>::owned(std::move(index)),
                    format::TableView<SlotRecord>::owned(std::move(slots)),
                    format::TableView<std::uint32_t>::owned(std::move(order)), std::nullopt, total);
}

std::expected<Dictionary, DictionaryError> map_dictionary(const std::filesystem::path& path) {
  auto container = format::open_container(path, format::ContainerKind::Dictionary);
  if (!container) {
    return std::unexpected(DictionaryError::format_error(std::move(container.error())));
  }
  auto text = format::container_text_section(*container, kTextTag);
  if (!text) {
    return std::unexpected(DictionaryError::format_error(std::move(text.error())));
  }
  auto keys = format::container_text_section(*container, kKeysTag);
  if (!keys) {
    return std::unexpected(DictionaryError::format_error(std::move(keys.error())));
  }
  auto index = container->table<IndexRecord>(kIndexTag);
  if (!index) {
    return std::unexpected(DictionaryError::format_error(std::move(index.error())));
  }
  auto slots = container->table<SlotRecord>(kSlotTag);
  if (!slots) {
    return std::unexpected(DictionaryError::format_error(std::move(slots.error())));
  }
  // Files written before the order existed have none and stay readable.
  format::TableView<std::uint32_t> order;
  // Set only when the section exists but cannot be used. A missing section leaves it unset and the
  // order empty, with no warning.
  std::optional<std::string> order_damage;
  if (container->section_range(kOrderTag)) {
    auto table = container->table<std::uint32_t>(kOrderTag);
    if (table) {
      order = std::move(*table);
    } else {
      order_damage = format::to_string(table.error());
    }
  }

  // The checks read through these views, so they all come before the sections are moved into the
  // result.
  const std::string_view word_arena = text->as_str();
  const std::string_view key_arena = keys->as_str();
  const std::span<const SlotRecord> slot_records = slots->records();
  const std::span<const IndexRecord> index_records = index->records();

  std::uint64_t total = 0;
  // One pass both checks the slots and sums their frequencies, so a mapped dictionary has the same
  // kind of total as a parsed one.
  for (const SlotRecord& slot : slot_records) {
    if (!is_character_range(word_arena, slot.text_offset, slot.text_length)) {
      return std::unexpected(DictionaryError::corrupt(kSlotOutsideText));
    }
    total += slot.frequency;
  }
  for (const IndexRecord& record : index_records) {
    if (!is_character_range(key_arena, record.key_offset, record.key_length)) {
      return std::unexpected(DictionaryError::corrupt(kKeyOutsideKeys));
    }
    // Widened to 64 bits before adding: first_slot 4294967295 with slot_count 2 would wrap to 1 in
    // 32 bits and seem to fit.
    if (std::uint64_t{record.first_slot} + record.slot_count > slot_records.size()) {
      return std::unexpected(DictionaryError::corrupt(kKeyOutsideSlots));
    }
  }
  const std::span<const std::uint32_t> order_records = order.records();
  // An empty order skips this test, which also preserves the message of a table that failed to
  // load. With three keys, 2, 0, 1 is accepted, while 2, 0, 3 is dropped because 3 is not a
  // position in the index.
  if (!order_records.empty() &&
      (order_records.size() != index_records.size() ||
       std::any_of(order_records.begin(), order_records.end(),
                   [&](std::uint32_t r) { return r >= index_records.size(); }))) {
    order_damage = std::string(kOrderOutsideKeys);
  }
  // The order only speeds up the look-ups of long keys; the words themselves are sound, so a
  // damaged order is dropped and the file read as one written before the order existed.
  if (order_damage) {
    order = format::TableView<std::uint32_t>();
    base::log_warn(kLogTarget, "词库的频序表损坏，不用它",
                   {{"path", base::path_to_utf8(path)}, {"error", *order_damage}});
  }

  base::log_debug(kLogTarget, "词库已映射",
                  {{"entries", slot_records.size()},
                   {"keys", index_records.size()},
                   {"name", container->metadata().name}});
  return Dictionary(std::move(*text), std::move(*keys), std::move(*index), std::move(*slots),
                    std::move(order), format::clone_metadata(container->metadata()), total);
}

// Ranks each record by its best slot: highest frequencies 5, 9 and 9 give the order 1, 2, 0.
std::vector<std::uint32_t> frequency_order(std::span<const IndexRecord> index,
                                           std::span<const SlotRecord> slots) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranked; // (highest frequency, record)
  ranked.reserve(index.size());
  for (std::size_t r = 0; r < index.size(); ++r) {
    std::uint32_t highest = 0;
    const IndexRecord& record = index[r];
    // A record whose slots lie outside the table is not read; it keeps 0 and ranks with the
    // records of frequency 0.
    if (std::uint64_t{record.first_slot} + record.slot_count <= slots.size()) {
      // Takes the maximum over the whole run, so the result does not depend on how the slots under
      // a key are sorted.
      for (const SlotRecord& slot : slots.subspan(record.first_slot, record.slot_count)) {
        highest = std::max(highest, slot.frequency);
      }
    }
    ranked.emplace_back(highest, static_cast<std::uint32_t>(r));
  }
  // Positions are unique, so the tie-break makes the result the same on every run even though
  // std::sort is not stable.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<std::uint32_t> order;
  order.reserve(ranked.size());
  for (const auto& [frequency, record] : ranked) {
    order.push_back(record);
  }
  return order;
}

// The pointers must not be null. Totals of 600 and 400 give ln 1000, about 6.91.
double ln_frequency_total(std::span<const Dictionary* const> dictionaries) {
  double total = 0.0;
  for (const Dictionary* dictionary : dictionaries) {
    total += static_cast<double>(dictionary->frequency_total());
  }
  // The floor of 1 gives 0 for no dictionaries or only empty ones, where the logarithm of 0 would
  // be minus infinity.
  return std::log(std::max(total, 1.0));
}

// The pieces borrow the bytes of `key`, which must outlive them. "ni hao" gives "ni" and "hao"; an
// empty key gives one empty piece, not an empty list.
std::vector<std::string_view> split_key_syllables(std::string_view key) {
  const KeySyllables syllables(key);
  return {syllables.begin(), syllables.end()};
}

} // namespace kestrune::dictionary
