// Glossaries: the glossary text (word TAB sense [TAB sense]) parsed as the server reads it, its
// Glossary container (TEXT arena, ENTR word records, SENS sense records, HASH word index) and
// the check that a written container answers every word with the senses of the text.
//
// A sense field is "[tag. ]text[|reading]": a part-of-speech tag such as "n." or "adj." and
// one space, the sense text, and after the first "|" its reading (kana of a Japanese word).
//
//   auto entries = data::parse_glossary_text(text);
//   auto builder = data::glossary_container(*entries, metadata);
//   builder->write(path); data::check_glossary_container(*entries, path);
#pragma once

#include "kestrune/format/container.h"
#include "kestrune/translate/glossary.h"
#include "tools/container_writer/container_writer.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::tools::data {

// The ENTR and SENS records are the reader's own.
using translate::GlossEntryRecord;
using translate::GlossSenseRecord;

struct GlossSense {
  std::string part_of_speech; // the bare tag ("n", "adj"); empty when the sense has none
  std::string text;
  std::optional<std::string> reading;

  friend bool operator==(const GlossSense&, const GlossSense&) = default;
};

struct GlossEntry {
  std::string word;
  std::vector<GlossSense> senses; // one or two

  friend bool operator==(const GlossEntry&, const GlossEntry&) = default;
};

// The tag a part-of-speech token stands for ("N." gives "n", "MW" gives "m"), or none when the
// token is ordinary text.
std::optional<std::string_view> part_of_speech_tag(std::string_view token);

// One trimmed, non-blank sense field.
GlossSense parse_gloss_sense(std::string_view field);

// The entries in order of first appearance; a word met again takes the senses of its later
// line. Errors read "line N: missing word" or "line N: missing senses".
std::expected<std::vector<GlossEntry>, std::string> parse_glossary_text(std::string_view text);

// Fails when a word or sense is longer than a u16 length or the arena outgrows u32 offsets.
std::expected<ContainerBuilder, std::string>
glossary_container(const std::vector<GlossEntry>& entries, format::Metadata metadata);

// Opens the file as a Glossary container, checks every record against the arena and the sense
// table and the hash index against the entry table, and looks every word of `expected` up
// through the index, comparing its senses.
std::expected<void, std::string> check_glossary_container(const std::vector<GlossEntry>& expected,
                                                          const std::filesystem::path& path);

} // namespace kestrune::tools::data
