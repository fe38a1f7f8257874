// The arenas and record tables of a Dictionary, fetched once per operation so that the hot
// loops of the lookup read plain spans. Every record has been checked to lie inside its arena
// (when the container was mapped, or by construction when the text was parsed).
#pragma once

#include "kestrune/dictionary/dictionary.h"
#include "kestrune/dictionary/dictionary_records.h"

#include <span>
#include <string_view>

namespace kestrune::dictionary::internal {

struct DictionaryData {
  std::string_view words;
  std::string_view keys;
  std::span<const IndexRecord> index;
  std::span<const SlotRecord> slots;
  std::span<const std::uint32_t> order; // each value below index.size(); may be empty

  std::string_view key(std::size_t record) const {
    const IndexRecord& r = index[record];
    return {keys.data() + r.key_offset, r.key_length};
  }
  std::string_view word(const SlotRecord& slot) const {
    return {words.data() + slot.text_offset, slot.text_length};
  }
};

IndexRange prefix_range(const DictionaryData& data, std::string_view prefix, IndexRange range);

} // namespace kestrune::dictionary::internal
