// Helpers of the dictionary tests: containers written with the container writer from the
// parts of a dictionary, and matches rendered as short texts for readable comparisons.
#pragma once

#include "kestrune/dictionary/dictionary.h"

#include "tests/support/temp_dir.h"
#include "tools/container_writer/container_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::dictionary::test {

// The sections of a Dictionary container, as a producer would write them; a file of an older
// producer has no frequency order (ORDR), which `order` empty leaves out.
struct DictionaryParts {
  std::string words;
  std::string keys;
  std::vector<IndexRecord> index;
  std::vector<SlotRecord> slots;
  std::vector<std::uint32_t> order;

  static DictionaryParts of(const Dictionary& dictionary) {
    const auto index = dictionary.index().records();
    const auto slots = dictionary.slots().records();
    const auto order = dictionary.order().records();
    return {std::string(dictionary.text().as_str()), std::string(dictionary.keys().as_str()),
            std::vector<IndexRecord>(index.begin(), index.end()),
            std::vector<SlotRecord>(slots.begin(), slots.end()),
            std::vector<std::uint32_t>(order.begin(), order.end())};
  }

  tools::ContainerBuilder builder(std::string name = "test dictionary") const {
    tools::ContainerBuilder builder(format::ContainerKind::Dictionary,
                                    format::Metadata{.name = std::move(name), .license = "CC0"});
    builder.add_section(format::section_tag("TEXT"), words);
    builder.add_section(format::section_tag("KEYS"), keys);
    builder.add_table(format::section_tag("INDX"), std::span<const IndexRecord>(index));
    builder.add_table(format::section_tag("SLOT"), std::span<const SlotRecord>(slots));
    if (!order.empty()) {
      builder.add_table(format::section_tag("ORDR"), std::span<const std::uint32_t>(order));
    }
    return builder;
  }

  std::filesystem::path write(const kestrune::testing::TempDir& dir,
                              std::string_view file = "dict.zk") const {
    return dir.write(file, builder().bytes());
  }
};

inline Dictionary must_parse(std::string_view text) {
  auto dictionary = parse_dictionary_tsv(text);
  if (!dictionary) {
    ADD_FAILURE() << "parse failed: " << to_string(dictionary.error());
    return Dictionary();
  }
  return std::move(*dictionary);
}

// The same text parsed and mapped from a container written of its parts.
inline Dictionary must_map(const kestrune::testing::TempDir& dir, const Dictionary& parsed,
                           std::string_view file = "dict.zk") {
  auto mapped = map_dictionary(DictionaryParts::of(parsed).write(dir, file));
  if (!mapped) {
    ADD_FAILURE() << "map failed: " << to_string(mapped.error());
    return Dictionary();
  }
  return std::move(*mapped);
}

// "key/word/frequency" with "=" for an exact match and "+" for a longer key.
inline std::string render(const DictionaryMatch& match) {
  return std::string(match.key) + (match.exact ? "=" : "+") + std::string(match.text) + "/" +
         std::to_string(match.frequency);
}

inline std::vector<std::string> render(const std::vector<DictionaryMatch>& matches) {
  std::vector<std::string> out;
  for (const DictionaryMatch& match : matches) {
    out.push_back(render(match));
  }
  return out;
}

inline std::string expected_text(const std::expected<Dictionary, DictionaryError>& result) {
  return result ? std::string("ok") : to_string(result.error());
}

} // namespace kestrune::dictionary::test
