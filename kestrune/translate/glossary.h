// GlossTable: an installed glossary of one language, mapping a word to its gloss (at most two
// senses). It comes either from a glossary TSV, parsed into a map, or from a Glossary
// container, mapped read-only, validated once and looked up in place through its hash index.
// On its own it is a read-only Translator: the English-to-Chinese glossary of English
// candidates; the LayeredTranslator puts the personal glossary in front of the other one.
//
//   auto table = translate::load_glossary_file(core::Language::English, path);
//   if (!table) return std::unexpected(table.error());
//   if (auto gloss = table->lookup_gloss("苹果")) show(gloss->senses);
//
// A TSV line is "word TAB sense [TAB sense]", a sense field "[tag. ]text[|reading]".
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kestrune/core/candidate/language.h"
#include "kestrune/core/candidate/translation.h"
#include "kestrune/core/engine/components/translator.h"
#include "kestrune/format/section_view.h"
#include "kestrune/translate/internal/text_hash.h"
#include "kestrune/translate/translate_error.h"

namespace kestrune::translate {

// One ENTR record: a word in the TEXT arena and the run of its senses in SENS.
struct GlossEntryRecord {
  std::uint32_t word_offset = 0;
  std::uint32_t first_sense = 0;
  std::uint16_t word_length = 0;
  std::uint16_t sense_count = 0;
};
static_assert(sizeof(GlossEntryRecord) == 12 && alignof(GlossEntryRecord) == 4);

// One SENS record; a length of 0 means no reading, no part of speech.
struct GlossSenseRecord {
  std::uint32_t text_offset = 0;
  std::uint32_t reading_offset = 0;
  std::uint32_t part_of_speech_offset = 0;
  std::uint16_t text_length = 0;
  std::uint16_t reading_length = 0;
  std::uint16_t part_of_speech_length = 0; // a bare tag such as "n" or "adj"
  std::uint16_t reserved = 0;
};
static_assert(sizeof(GlossSenseRecord) == 20 && alignof(GlossSenseRecord) == 4);

// The messages of the Parse and Corrupt errors.
inline constexpr std::string_view kMissingWord = "missing word";
inline constexpr std::string_view kMissingSenses = "missing senses";
inline constexpr std::string_view kEntryOutside = "entry points outside the arena or sense table";
inline constexpr std::string_view kSenseOutside = "sense points outside the arena";
inline constexpr std::string_view kHashMismatch = "hash index does not match the entry table";

class GlossTable final : public core::Translator {
public:
  // The memory form: word -> gloss.
  using WordMap =
      std::unordered_map<std::string, core::Translation, internal::TextHash, std::equal_to<>>;

  // The mapped form: views into the container's shared mapping, validated when mapped.
  struct Mapped {
    format::TextView text;
    format::TableView<GlossEntryRecord> entries;
    format::TableView<GlossSenseRecord> senses;
    format::TableView<std::uint32_t> hash;
  };

  GlossTable(core::Language language, WordMap words)
      : language_(language), data_(std::move(words)) {}

  // The language of the glosses, as the caller gave it.
  core::Language language() const override { return language_; }
  // A copy of the word's gloss; exact, byte-for-byte match.
  std::optional<core::Translation> lookup_gloss(std::string_view word) const override;
  // The table is read-only: an offered gloss is dropped.
  void add_personal_glosses(std::string_view, core::Translation) override {}
  void save() override {}

  // The number of words.
  std::uint64_t entry_count() const;
  bool is_mapped() const { return std::holds_alternative<Mapped>(data_); }

private:
  // Only map_glossary_container builds the mapped form, after validating it.
  friend std::expected<GlossTable, TranslateError>
  map_glossary_container(core::Language language, const std::filesystem::path& path);
  GlossTable(core::Language language, Mapped mapped)
      : language_(language), data_(std::move(mapped)) {}

  std::optional<core::Translation> lookup_mapped(const Mapped& mapped, std::string_view word) const;

  core::Language language_;
  std::variant<WordMap, Mapped> data_;
};

// A container (by its magic) is mapped, anything else read as UTF-8 text and parsed.
std::expected<GlossTable, TranslateError> load_glossary_file(core::Language language,
                                                             const std::filesystem::path& path);

// The memory form of a glossary TSV; the first bad line fails the whole table.
std::expected<GlossTable, TranslateError> parse_glossary_text(core::Language language,
                                                              std::string_view text);

// The mapped form of a Glossary container, with every record checked against the arena and
// the sense table and the hash index against the entry table.
std::expected<GlossTable, TranslateError> map_glossary_container(core::Language language,
                                                                 const std::filesystem::path& path);

// How a sense field is written. The installed glossary TSV takes every character as it stands.
// A personal glossary file that carries the escapes line writes a "|" or "\" of a text or
// reading as "\|" or "\\", so that what the cloud gave reads back as it was; any other
// backslash stands for itself. A file without that line is read as it stands.
enum class GlossSyntax { Plain, Escaped };

// One trimmed, non-blank sense field "[tag. ]text[|reading]".
core::Sense parse_gloss_sense(std::string_view field, GlossSyntax syntax = GlossSyntax::Plain);

// The TAB-separated fields after a line's word: blank fields are passed over, the first two
// others become senses, the rest is ignored.
std::vector<core::Sense> parse_gloss_senses(std::string_view fields,
                                            GlossSyntax syntax = GlossSyntax::Plain);

// The sense a SENS record describes in `arena`, or none when a span leaves the arena or cuts
// a character.
std::optional<core::Sense> sense_from_record(const GlossSenseRecord& record,
                                             std::string_view arena);

inline std::uint64_t glossary_entry_count(const GlossTable& table) {
  return table.entry_count();
}

} // namespace kestrune::translate
