/*
 * Builds a GlossTable in either of its two forms and answers word lookups on both.
 * load_glossary_file picks the form: a container goes to map_glossary_container, other files are
 * read whole and go to parse_glossary_text, where the shared line reader calls back into
 * parse_gloss_senses for the fields after the word. The mapped form checks its records and hash
 * index before the table is built, and lookup_mapped later relies on those checks. Spans read from
 * a container pass through arena_span, so one function decides which offsets are acceptable.
 */
#include "kestrune/translate/glossary.h"

#include <cstddef>
#include <span>
#include <utility>

#include "kestrune/base/fatal.h"
#include "kestrune/base/file_io.h"
#include "kestrune/base/log.h"
#include "kestrune/base/text.h"
#include "kestrune/core/candidate/part_of_speech.h"
#include "kestrune/format/container.h"
#include "kestrune/format/hash_index.h"
#include "kestrune/translate/internal/gloss_lines.h"

namespace kestrune::translate {
namespace {

constexpr std::string_view kLogTarget = "kestrune_translate::glossary";
// Parsing and mapped lookup share this cap, so both forms of a table return at most two senses per
// word.
constexpr std::size_t kMaxSenses = 2;

constexpr format::SectionTag kTextTag = format::section_tag("TEXT");
constexpr format::SectionTag kEntryTag = format::section_tag("ENTR");
constexpr format::SectionTag kSenseTag = format::section_tag("SENS");
constexpr format::SectionTag kHashTag = format::section_tag("HASH");

// True when byte `at` of valid UTF-8 `text` starts a character or is its end.
bool on_boundary(std::string_view text, std::uint64_t at) {
  // UTF-8 continuation bytes have the top bits 10, so masking with 0xC0 leaves 0x80 for them
  // alone. In "é" (C3 A9) offsets 0 and 2 are boundaries and 1 is not. An offset past the end is
  // no boundary.
  return at == text.size() ||
         (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

// The span's text when [offset, offset + length) lies inside `arena` and cuts no character.
std::optional<std::string_view> arena_span(std::string_view arena, std::uint64_t offset,
                                           std::uint64_t length) {
  // The order matters: once offset is known to be within the arena, arena.size() - offset cannot
  // wrap, and once length fits in that rest, offset + length cannot overflow. With 10 bytes,
  // offset 8 and length 3, the rest is 2 and the span is refused. Offset 10 with length 0 is
  // accepted as an empty span.
  if (offset > arena.size() || length > arena.size() - offset || !on_boundary(arena, offset) ||
      !on_boundary(arena, offset + length)) {
    return std::nullopt;
  }
  return arena.substr(offset, length);
}

// An absent reading or part of speech has length 0, but its offset must still lie in the arena on
// a character boundary.
bool sense_fits(const GlossSenseRecord& record, std::string_view arena) {
  return arena_span(arena, record.text_offset, record.text_length) &&
         arena_span(arena, record.reading_offset, record.reading_length) &&
         arena_span(arena, record.part_of_speech_offset, record.part_of_speech_length);
}

} // namespace

// Splits from the right end first, then the left: "n. apple|reading" loses its reading at the bar,
// then its tag at the first space. Structure is found in the written form and only the pieces are
// unescaped, since unescaping first would turn an escaped bar into a separator.
core::Sense parse_gloss_sense(std::string_view field, GlossSyntax syntax) {
  const bool escaped = syntax == GlossSyntax::Escaped;
  const auto text_of = [&](std::string_view written) {
    return escaped ? internal::unescape_gloss_text(written) : std::string(written);
  };
  core::Sense sense;
  std::string_view main = field;
  const std::size_t bar = escaped ? internal::find_unescaped_bar(field) : field.find('|');
  if (bar != std::string_view::npos) {
    const std::string_view reading = base::trim_white_space(field.substr(bar + 1));
    // A bar with nothing after it does not separate anything: main stays the whole field, so
    // "apple|" keeps its bar in the text.
    if (!reading.empty()) {
      sense.reading = text_of(reading);
      main = base::trim_white_space(field.substr(0, bar));
    }
  }
  const std::size_t space = main.find(' ');
  // Only a first word ending in a dot can be a tag, so "to go" stays whole. The test space > 0
  // keeps main[space - 1] in range. When parse_part_of_speech does not accept the word, it remains
  // part of the text.
  if (space != std::string_view::npos && space > 0 && main[space - 1] == '.') {
    if (const auto part_of_speech = core::parse_part_of_speech(main.substr(0, space))) {
      sense.part_of_speech = *part_of_speech;
      sense.text = text_of(base::trim_white_space(main.substr(space + 1)));
      return sense;
    }
  }
  sense.text = text_of(main);
  return sense;
}

std::vector<core::Sense> parse_gloss_senses(std::string_view fields, GlossSyntax syntax) {
  std::vector<core::Sense> senses;
  // The cap counts senses kept, not fields read: the fields "", "a", "b", "c" give "a" and "b".
  while (senses.size() < kMaxSenses) {
    const std::size_t tab = fields.find('\t');
    const std::string_view field = base::trim_white_space(fields.substr(0, tab));
    if (!field.empty()) {
      senses.push_back(parse_gloss_sense(field, syntax));
    }
    // The last field has no TAB after it. Leaving here is required, because npos + 1 wraps to 0
    // and remove_prefix(0) would read the same field again.
    if (tab == std::string_view::npos) {
      break;
    }
    fields.remove_prefix(tab + 1);
  }
  return senses;
}

// A bad span rejects the whole sense, while a tag that parse_part_of_speech does not accept costs
// only the part of speech.
std::optional<core::Sense> sense_from_record(const GlossSenseRecord& record,
                                             std::string_view arena) {
  const auto text = arena_span(arena, record.text_offset, record.text_length);
  const auto reading = arena_span(arena, record.reading_offset, record.reading_length);
  const auto tag = arena_span(arena, record.part_of_speech_offset, record.part_of_speech_length);
  if (!text || !reading || !tag) {
    return std::nullopt;
  }
  core::Sense sense{.text = std::string(*text)};
  if (!reading->empty()) {
    sense.reading = std::string(*reading);
  }
  if (!tag->empty()) {
    if (const auto part_of_speech = core::parse_part_of_speech(*tag)) {
      sense.part_of_speech = *part_of_speech;
    }
  }
  return sense;
}

std::expected<GlossTable, TranslateError> parse_glossary_text(core::Language language,
                                                              std::string_view text) {
  GlossTable::WordMap words;
  std::optional<TranslateError> failure;
  internal::for_each_gloss_line(text, GlossSyntax::Plain, [&](internal::GlossLine&& line) {
    if (line.word.empty()) {
      failure = TranslateError::parse(line.number, kMissingWord);
    } else if (line.senses.empty()) {
      failure = TranslateError::parse(line.number, kMissingSenses);
    } else {
      // A word listed twice keeps the senses of its later line. The key is copied, because
      // line.word only views the input text.
      words.insert_or_assign(std::string(line.word),
                             core::Translation{language, std::move(line.senses)});
    }
    // Returning false ends the walk, so the error reported is that of the first bad line and later
    // lines cannot overwrite it.
    return !failure;
  });
  if (failure) {
    return std::unexpected(std::move(*failure));
  }
  base::log_debug(kLogTarget, "释义表加载完成",
                  {{"language", core::language_code(language)}, {"entries", words.size()}});
  return GlossTable(language, std::move(words));
}

std::expected<GlossTable, TranslateError>
map_glossary_container(core::Language language, const std::filesystem::path& path) {
  auto container = format::open_container(path, format::ContainerKind::Glossary);
  if (!container) {
    return std::unexpected(TranslateError::format_error(std::move(container.error())));
  }
  auto text = format::container_text_section(*container, kTextTag);
  if (!text) {
    return std::unexpected(TranslateError::format_error(std::move(text.error())));
  }
  auto entries = container->table<GlossEntryRecord>(kEntryTag);
  if (!entries) {
    return std::unexpected(TranslateError::format_error(std::move(entries.error())));
  }
  auto senses = container->table<GlossSenseRecord>(kSenseTag);
  if (!senses) {
    return std::unexpected(TranslateError::format_error(std::move(senses.error())));
  }
  auto hash = container->table<std::uint32_t>(kHashTag);
  if (!hash) {
    return std::unexpected(TranslateError::format_error(std::move(hash.error())));
  }

  const std::string_view arena = text->as_str();
  const std::span<const GlossEntryRecord> entry_records = entries->records();
  const std::span<const GlossSenseRecord> sense_records = senses->records();
  for (const GlossEntryRecord& entry : entry_records) {
    // The sum is taken in 64 bits: first_sense 4294967295 plus a count of 1 would wrap to 0 in 32
    // bits and pass. An entry with no senses passes too, and its lookup then finds no gloss.
    if (!arena_span(arena, entry.word_offset, entry.word_length) ||
        std::uint64_t{entry.first_sense} + entry.sense_count > sense_records.size()) {
      return std::unexpected(TranslateError::corrupt(kEntryOutside));
    }
  }
  // Every record is checked, also those no entry uses: a file that lies anywhere is refused.
  for (const GlossSenseRecord& sense : sense_records) {
    if (!sense_fits(sense, arena)) {
      return std::unexpected(TranslateError::corrupt(kSenseOutside));
    }
  }
  // The index is checked against the number of entries because lookup_mapped uses the ids it holds
  // to index the entry table.
  if (!format::validate_hash_index(hash->records(), entry_records.size())) {
    return std::unexpected(TranslateError::corrupt(kHashMismatch));
  }

  base::log_debug(kLogTarget, "释义表已映射",
                  {{"language", core::language_code(language)},
                   {"entries", entry_records.size()},
                   {"name", container->metadata().name}});
  // The views that were just checked are the ones moved into the table, so lookups read through
  // the same sections.
  return GlossTable(language, GlossTable::Mapped{.text = std::move(*text),
                                                 .entries = std::move(*entries),
                                                 .senses = std::move(*senses),
                                                 .hash = std::move(*hash)});
}

std::expected<GlossTable, TranslateError> load_glossary_file(core::Language language,
                                                             const std::filesystem::path& path) {
  if (format::is_container_file(path)) {
    return map_glossary_container(language, path);
  }
  auto bytes = base::read_file(path);
  if (!bytes) {
    return std::unexpected(TranslateError::io(bytes.error().message()));
  }
  // parse_glossary_text does not check the encoding itself, so text from a file has to be checked
  // before it gets there.
  if (!base::is_valid_utf8(*bytes)) {
    return std::unexpected(TranslateError::io("stream did not contain valid UTF-8"));
  }
  return parse_glossary_text(language, *bytes);
}

std::optional<core::Translation> GlossTable::lookup_gloss(std::string_view word) const {
  if (const auto* mapped = std::get_if<Mapped>(&data_)) {
    return lookup_mapped(*mapped, word);
  }
  const WordMap& words = std::get<WordMap>(data_);
  const auto found = words.find(word);
  if (found == words.end()) {
    return std::nullopt;
  }
  return found->second;
}

// The hash index yields an entry id, the entry yields a run of SENS records, and each record is
// copied out of the arena into an owned sense.
std::optional<core::Translation> GlossTable::lookup_mapped(const Mapped& mapped,
                                                           std::string_view word) const {
  const std::span<const std::uint32_t> slots = mapped.hash.records();
  const std::span<const GlossEntryRecord> entries = mapped.entries.records();
  const std::span<const GlossSenseRecord> senses = mapped.senses.records();
  const std::string_view arena = mapped.text.as_str();
  const auto id = format::find_in_hash_index(slots, word, [&](std::uint32_t id) {
    // The index and the entries were validated together when the file was mapped.
    const auto text = id < entries.size()
                          ? arena_span(arena, entries[id].word_offset, entries[id].word_length)
                          : std::nullopt;
    // A word that cannot be read here breaks what mapping established, so it is fatal and not a
    // plain miss. The dereference below depends on fatal not returning.
    if (!text) {
      base::fatal(format::kMappedTableInvariant);
    }
    return *text;
  });
  if (!id || *id >= entries.size()) {
    return std::nullopt;
  }
  const GlossEntryRecord& entry = entries[*id];
  // Repeats the check made at mapping, since subspan has undefined behaviour when the run passes
  // the end of the table.
  if (std::uint64_t{entry.first_sense} + entry.sense_count > senses.size()) {
    return std::nullopt;
  }
  core::Translation translation{.language = language_};
  for (const GlossSenseRecord& record : senses.subspan(entry.first_sense, entry.sense_count)) {
    // An entry may hold more records than are shown: a run of five gives its first two usable
    // senses.
    if (translation.senses.size() == kMaxSenses) {
      break;
    }
    if (auto sense = sense_from_record(record, arena)) {
      translation.senses.push_back(std::move(*sense));
    }
  }
  if (translation.senses.empty()) {
    return std::nullopt; // nothing usable is no gloss
  }
  return translation;
}

// The map form counts distinct words, so repeated TSV lines count once; the mapped form counts
// ENTR records.
std::uint64_t GlossTable::entry_count() const {
  if (const auto* mapped = std::get_if<Mapped>(&data_)) {
    return mapped->entries.size();
  }
  return std::get<WordMap>(data_).size();
}

} // namespace kestrune::translate
