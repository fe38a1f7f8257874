/*
 * Parses glossary text into words with senses, packs them into a container and checks a written
 * container against the parsed words. The parser splits a line at its tabs and passes each sense
 * field on to be divided into tag, text and reading. The container keeps all these texts in one
 * shared arena; records refer to them by offset and length, and an entry names a run of
 * consecutive senses. The check validates records and hash index first, because the lookups after
 * it use offsets and ids without testing them again.
 */
#include "tools/data/builders/glossary_container.h"

#include "kestrune/base/lines.h"
#include "kestrune/base/text.h"
#include "kestrune/format/hash_index.h"
#include "kestrune/format/section_view.h"

#include <cstdint>
#include <limits>
#include <span>
#include <unordered_map>
#include <utility>

namespace kestrune::tools::data {

namespace {

// Offsets into the arena are stored in 32 bits, which caps it at 4294967295 bytes.
constexpr std::uint64_t kArenaLimit = std::numeric_limits<std::uint32_t>::max();
// Words and senses have 16-bit lengths in the records: 65535 bytes still fit, 65536 are refused.
constexpr std::size_t kLengthLimit = std::numeric_limits<std::uint16_t>::max();
// Fields after the second non-empty one on a line are left unread, without an error.
constexpr std::size_t kMaxSenses = 2;

// Every spelling the glossary readers accept, with the tag written for it.
constexpr std::pair<std::string_view, std::string_view> kTags[] = {
    {"n", "n"},     {"noun", "n"},     {"v", "v"},       {"verb", "v"},    {"adj", "adj"},
    {"adv", "adv"}, {"pron", "pron"},  {"prep", "prep"}, {"conj", "conj"}, {"num", "num"},
    {"m", "m"},     {"mw", "m"},       {"part", "part"}, {"int", "int"},   {"interj", "int"},
    {"phr", "phr"}, {"phrase", "phr"},
};

// Appends texts to one arena, each distinct text once.
class Arena {
public:
  // Returns the offset of the text and appends it only when the same whole text was not added
  // before. After "cat" and "n", adding "cat" again gives 0 and adding "dog" gives 4. A text that
  // merely occurs inside another, such as "at", is still appended.
  std::expected<std::uint32_t, std::string> add(std::string_view text) {
    // Empty text takes offset 0 and no bytes. Its zero length in the record tells it apart from
    // the text that really starts at 0.
    if (text.empty()) {
      return static_cast<std::uint32_t>(0);
    }
    auto found = offsets_.find(std::string(text));
    if (found != offsets_.end()) {
      return found->second;
    }
    // The limit is tested before the append, so a refused text leaves the arena and the map as
    // they were.
    if (bytes_.size() + text.size() > kArenaLimit) {
      return std::unexpected("the text arena outgrows 4 GiB");
    }
    const auto offset = static_cast<std::uint32_t>(bytes_.size());
    bytes_.append(text);
    offsets_.emplace(std::string(text), offset);
    return offset;
  }
  const std::string& bytes() const { return bytes_; }

private:
  std::string bytes_;
  // The keys are copies, since views into bytes_ would dangle once the string reallocates.
  std::unordered_map<std::string, std::uint32_t> offsets_;
};

// In UTF-8 a byte of the form 10xxxxxx continues a character, so an offset pointing at one lies
// inside that character. For the two bytes C3 A9, offsets 0 and 2 are boundaries and 1 is not. The
// end of the text is accepted before any byte is read there.
bool is_boundary(std::string_view text, std::uint64_t offset) {
  if (offset > text.size()) {
    return false;
  }
  return offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

// The span's text when it lies inside the arena on character boundaries.
std::optional<std::string_view> span_text(std::string_view arena, std::uint32_t offset,
                                          std::uint16_t length) {
  // The sum is formed in 64 bits, so an offset near the 32-bit maximum cannot wrap round to a
  // small end that would pass the test.
  const std::uint64_t end = std::uint64_t{offset} + length;
  if (end > arena.size() || !is_boundary(arena, offset) || !is_boundary(arena, end)) {
    return std::nullopt;
  }
  return arena.substr(offset, length);
}

std::string line_error(std::size_t line, std::string_view message) {
  return "line " + std::to_string(line) + ": " + std::string(message);
}

} // namespace

// Trims the token, drops all its trailing dots, lowers its ASCII letters and searches the table:
// "Noun." becomes "noun" and gives "n", while "." becomes empty and matches nothing. The result
// views a constant of the table, not the token, so it stays valid after the token is gone.
std::optional<std::string_view> part_of_speech_tag(std::string_view token) {
  std::string_view tag = base::trim_white_space(token);
  while (!tag.empty() && tag.back() == '.') {
    tag.remove_suffix(1);
  }
  std::string lowered(tag);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  for (const auto& [spelling, written] : kTags) {
    if (lowered == spelling) {
      return written;
    }
  }
  return std::nullopt;
}

// The reading is split off first, so the tag is looked for only in what precedes the bar. The
// field "n. cat|neko" gives the tag "n", the text "cat" and the reading "neko".
GlossSense parse_gloss_sense(std::string_view field) {
  GlossSense sense;
  std::string_view main = field;
  if (const auto bar = field.find('|'); bar != std::string_view::npos) {
    const std::string_view reading = base::trim_white_space(field.substr(bar + 1));
    // When nothing but white space follows the bar, main keeps the whole field: "cat|" becomes the
    // text "cat|" without a reading.
    if (!reading.empty()) {
      sense.reading = std::string(reading);
      main = base::trim_white_space(field.substr(0, bar));
    }
  }
  const auto space = main.find(' ');
  // A tag needs a dot directly before the first space, so "n cat" is plain text. Testing space > 0
  // keeps the index from falling before the start.
  if (space != std::string_view::npos && space > 0 && main[space - 1] == '.') {
    if (const auto tag = part_of_speech_tag(main.substr(0, space))) {
      sense.part_of_speech = std::string(*tag);
      sense.text = std::string(base::trim_white_space(main.substr(space + 1)));
      return sense;
    }
  }
  // An unknown first word ending in a dot also arrives here and stays part of the text, as in
  // "etc. and so on".
  sense.text = std::string(main);
  return sense;
}

std::expected<std::vector<GlossEntry>, std::string> parse_glossary_text(std::string_view text) {
  std::vector<GlossEntry> entries;
  // Maps each word to its position in entries, so that a later line can find and replace the
  // senses of an earlier one.
  std::unordered_map<std::string, std::size_t> positions;
  for (const base::Line& line : base::Lines(text)) {
    const std::string_view trimmed = base::trim_white_space(line.text);
    if (trimmed.empty() || trimmed.front() == '#') {
      continue;
    }
    // Without a tab the whole line becomes the word, and the line then fails for missing senses.
    const auto tab = trimmed.find('\t');
    const std::string_view word = base::trim_white_space(trimmed.substr(0, tab));
    if (word.empty()) {
      return std::unexpected(line_error(line.number, "missing word"));
    }
    std::vector<GlossSense> senses;
    std::string_view rest =
        tab == std::string_view::npos ? std::string_view() : trimmed.substr(tab + 1);
    // Empty fields are skipped and do not count towards the limit: a word followed by two tabs and
    // "n. feline" has one sense. The loop ends after the last field or once enough senses are
    // collected.
    while (tab != std::string_view::npos && senses.size() < kMaxSenses) {
      const auto next = rest.find('\t');
      const std::string_view field = base::trim_white_space(rest.substr(0, next));
      if (!field.empty()) {
        senses.push_back(parse_gloss_sense(field));
      }
      if (next == std::string_view::npos) {
        break;
      }
      rest.remove_prefix(next + 1);
    }
    if (senses.empty()) {
      return std::unexpected(line_error(line.number, "missing senses"));
    }
    // entries.size() is the index the new entry will get, so it has to be read before the push. A
    // repeated word keeps its first position.
    auto [found, inserted] = positions.try_emplace(std::string(word), entries.size());
    if (inserted) {
      entries.push_back({.word = std::string(word), .senses = std::move(senses)});
    } else {
      entries[found->second].senses = std::move(senses);
    }
  }
  return entries;
}

std::expected<ContainerBuilder, std::string>
glossary_container(const std::vector<GlossEntry>& entries, format::Metadata metadata) {
  Arena arena;
  std::vector<GlossEntryRecord> records;
  std::vector<GlossSenseRecord> senses;
  records.reserve(entries.size());
  auto too_long = [](std::string_view what, std::string_view word) {
    return std::unexpected(std::string(what) + " of \"" + std::string(word) +
                           "\" is longer than 65535 bytes");
  };
  for (const GlossEntry& entry : entries) {
    if (entry.word.size() > kLengthLimit) {
      return too_long("the word", entry.word);
    }
    const auto word = arena.add(entry.word);
    if (!word) {
      return std::unexpected(word.error());
    }
    // The number of senses stored so far is where this entry's run begins. Entries with two, one
    // and two senses get first_sense 0, 2 and 3.
    records.push_back({.word_offset = *word,
                       .first_sense = static_cast<std::uint32_t>(senses.size()),
                       .word_length = static_cast<std::uint16_t>(entry.word.size()),
                       .sense_count = static_cast<std::uint16_t>(entry.senses.size())});
    for (const GlossSense& sense : entry.senses) {
      // A missing reading is stored with length 0, which the check turns back into no reading.
      const std::string reading = sense.reading.value_or("");
      if (sense.text.size() > kLengthLimit || reading.size() > kLengthLimit) {
        return too_long("a sense", entry.word);
      }
      const auto text = arena.add(sense.text);
      const auto read = arena.add(reading);
      const auto tag = arena.add(sense.part_of_speech);
      // The arena limit is the one way add can fail, so a single message serves the three texts.
      if (!text || !read || !tag) {
        return std::unexpected("the text arena outgrows 4 GiB");
      }
      senses.push_back(
          {.text_offset = *text,
           .reading_offset = *read,
           .part_of_speech_offset = *tag,
           .text_length = static_cast<std::uint16_t>(sense.text.size()),
           .reading_length = static_cast<std::uint16_t>(reading.size()),
           .part_of_speech_length = static_cast<std::uint16_t>(sense.part_of_speech.size())});
    }
  }
  // The ids in the index are positions in the entry table. They can be resolved through entries
  // because the loop above pushes one record per entry in the same order.
  const auto hash = format::build_hash_index(
      records.size(), [&](std::uint32_t id) -> std::string_view { return entries[id].word; });

  // This counts words, not senses, and has to be set before the metadata is moved away.
  metadata.entries = records.size();
  ContainerBuilder builder(format::ContainerKind::Glossary, std::move(metadata));
  builder.add_section(format::section_tag("TEXT"), arena.bytes());
  builder.add_table(format::section_tag("ENTR"), std::span<const GlossEntryRecord>(records));
  builder.add_table(format::section_tag("SENS"), std::span<const GlossSenseRecord>(senses));
  builder.add_table(format::section_tag("HASH"), std::span<const std::uint32_t>(hash));
  return builder;
}

std::expected<void, std::string> check_glossary_container(const std::vector<GlossEntry>& expected,
                                                          const std::filesystem::path& path) {
  auto container = format::open_container(path, format::ContainerKind::Glossary);
  if (!container) {
    return std::unexpected("glossary file: " + format::to_string(container.error()));
  }
  auto text = format::container_text_section(*container, format::section_tag("TEXT"));
  auto entry_table = container->table<GlossEntryRecord>(format::section_tag("ENTR"));
  auto sense_table = container->table<GlossSenseRecord>(format::section_tag("SENS"));
  auto hash_table = container->table<std::uint32_t>(format::section_tag("HASH"));
  // A section that opened contributes a null pointer, so the loop reports the first failure in the
  // order text, entries, senses, hash. Past the loop all four results can be dereferenced.
  for (const auto* error :
       {text ? nullptr : &text.error(), entry_table ? nullptr : &entry_table.error(),
        sense_table ? nullptr : &sense_table.error(), hash_table ? nullptr : &hash_table.error()}) {
    if (error) {
      return std::unexpected("glossary file: " + format::to_string(*error));
    }
  }
  const std::string_view arena = text->as_str();
  const auto records = entry_table->records();
  const auto senses = sense_table->records();
  for (const GlossEntryRecord& record : records) {
    // The widened sum keeps a large first_sense from wrapping. A run that ends exactly at the end
    // of the sense table is accepted.
    if (!span_text(arena, record.word_offset, record.word_length) ||
        std::uint64_t{record.first_sense} + record.sense_count > senses.size()) {
      return std::unexpected(
          "corrupt glossary file: entry points outside the arena or sense table");
    }
  }
  for (const GlossSenseRecord& sense : senses) {
    if (!span_text(arena, sense.text_offset, sense.text_length) ||
        !span_text(arena, sense.reading_offset, sense.reading_length) ||
        !span_text(arena, sense.part_of_speech_offset, sense.part_of_speech_length)) {
      return std::unexpected("corrupt glossary file: sense points outside the arena");
    }
  }
  // The index has to pass before it is searched, because the ids it returns are used on the entry
  // table directly.
  if (!format::validate_hash_index(hash_table->records(), records.size())) {
    return std::unexpected("corrupt glossary file: hash index does not match the entry table");
  }
  // The loop below visits only expected words, so without this count extra words in the file would
  // go unnoticed.
  if (records.size() != expected.size()) {
    return std::unexpected("the container holds " + std::to_string(records.size()) +
                           " words instead of " + std::to_string(expected.size()));
  }

  // Dereferencing is allowed here since the first loop has checked the word span of each record.
  auto word_of = [&](std::uint32_t id) -> std::string_view {
    return *span_text(arena, records[id].word_offset, records[id].word_length);
  };
  for (const GlossEntry& entry : expected) {
    const auto id = format::find_in_hash_index(hash_table->records(), entry.word, word_of);
    if (!id) {
      return std::unexpected("the word \"" + entry.word + "\" is not found through the index");
    }
    const GlossEntryRecord& record = records[*id];
    std::vector<GlossSense> got;
    for (std::uint32_t i = 0; i < record.sense_count; ++i) {
      const GlossSenseRecord& sense = senses[record.first_sense + i];
      GlossSense read{.text = std::string(*span_text(arena, sense.text_offset, sense.text_length))};
      // The reading stays unset for length 0; an optional holding an empty string would not equal
      // the unset one of a parsed sense.
      if (sense.reading_length != 0) {
        read.reading = std::string(*span_text(arena, sense.reading_offset, sense.reading_length));
      }
      const std::string_view tag =
          *span_text(arena, sense.part_of_speech_offset, sense.part_of_speech_length);
      if (!tag.empty()) {
        // The stored tag goes through the same table as the parser's, which lets an unknown tag be
        // reported apart from senses that merely differ.
        const auto known = part_of_speech_tag(tag);
        if (!known) {
          return std::unexpected("the word \"" + entry.word + "\" has an unknown tag");
        }
        read.part_of_speech = std::string(*known);
      }
      got.push_back(std::move(read));
    }
    if (got != entry.senses) {
      return std::unexpected("the senses of \"" + entry.word + "\" differ");
    }
  }
  return {};
}

} // namespace kestrune::tools::data
