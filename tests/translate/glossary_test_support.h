// Helpers of the glossary tests: the sections of a Glossary container laid out by hand, so a
// test can damage one record, and glosses written as short texts for readable comparisons.
#pragma once

#include "kestrune/core/candidate/part_of_speech.h"
#include "kestrune/format/hash_index.h"
#include "kestrune/translate/glossary.h"

#include "tests/support/temp_dir.h"
#include "tools/container_writer/container_writer.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::translate::test {

// "n. apple|reading; v. eat" for a gloss; "-" for none.
inline std::string gloss_text(const std::optional<core::Translation>& gloss) {
  if (!gloss) {
    return "-";
  }
  std::string out;
  for (const core::Sense& sense : gloss->senses) {
    if (!out.empty()) {
      out += "; ";
    }
    if (sense.part_of_speech) {
      out += std::string(core::part_of_speech_label(*sense.part_of_speech)) + " ";
    }
    out += sense.text;
    if (sense.reading) {
      out += "|" + *sense.reading;
    }
  }
  return out;
}

// The four sections of a Glossary container, built up word by word.
struct GlossParts {
  std::string text;
  std::vector<GlossEntryRecord> entries;
  std::vector<GlossSenseRecord> senses;
  std::vector<std::uint32_t> hash;

  struct SenseSpec {
    std::string_view text;
    std::string_view reading;        // empty: none
    std::string_view part_of_speech; // bare tag; empty: none
  };

  std::uint32_t add_text(std::string_view piece) {
    const auto offset = static_cast<std::uint32_t>(text.size());
    text += piece;
    return offset;
  }

  GlossParts& add(std::string_view word, std::vector<SenseSpec> specs) {
    entries.push_back({.word_offset = add_text(word),
                       .first_sense = static_cast<std::uint32_t>(senses.size()),
                       .word_length = static_cast<std::uint16_t>(word.size()),
                       .sense_count = static_cast<std::uint16_t>(specs.size())});
    for (const SenseSpec& spec : specs) {
      senses.push_back(
          {.text_offset = add_text(spec.text),
           .reading_offset = add_text(spec.reading),
           .part_of_speech_offset = add_text(spec.part_of_speech),
           .text_length = static_cast<std::uint16_t>(spec.text.size()),
           .reading_length = static_cast<std::uint16_t>(spec.reading.size()),
           .part_of_speech_length = static_cast<std::uint16_t>(spec.part_of_speech.size())});
    }
    return *this;
  }

  // The index of the entries as they stand.
  GlossParts& index() {
    hash = format::build_hash_index(entries.size(), [&](std::uint32_t id) {
      return std::string_view(text).substr(entries[id].word_offset, entries[id].word_length);
    });
    return *this;
  }

  tools::ContainerBuilder builder() const {
    tools::ContainerBuilder builder(format::ContainerKind::Glossary,
                                    format::Metadata{.name = "test glossary"});
    builder.add_section(format::section_tag("TEXT"), text);
    builder.add_table(format::section_tag("ENTR"), std::span<const GlossEntryRecord>(entries));
    builder.add_table(format::section_tag("SENS"), std::span<const GlossSenseRecord>(senses));
    builder.add_table(format::section_tag("HASH"), std::span<const std::uint32_t>(hash));
    return builder;
  }

  std::filesystem::path write(const kestrune::testing::TempDir& dir,
                              std::string_view file = "glossary.zk") const {
    return dir.write(file, builder().bytes());
  }
};

} // namespace kestrune::translate::test
