// The fixed-size records of a dictionary, as they lie in the INDX and SLOT sections of a
// Dictionary container (little-endian, read in place) and as the text parser builds them.
//
// INDX holds one IndexRecord per distinct key, sorted by key bytes; SLOT holds one SlotRecord
// per entry (a word under a key), the slots of one key consecutive. Offsets are byte offsets
// into the KEYS and TEXT arenas.
#pragma once

#include <cstdint>

namespace kestrune::dictionary {

struct IndexRecord {
  std::uint32_t key_offset = 0; // into the key arena
  std::uint32_t first_slot = 0;
  std::uint32_t slot_count = 0;
  std::uint16_t key_length = 0; // bytes
  std::uint16_t padding = 0;
};
static_assert(sizeof(IndexRecord) == 16 && alignof(IndexRecord) == 4);

struct SlotRecord {
  std::uint32_t text_offset = 0; // into the word arena
  std::uint32_t frequency = 0;
  std::uint16_t text_length = 0; // bytes
  std::uint16_t padding = 0;
};
static_assert(sizeof(SlotRecord) == 12 && alignof(SlotRecord) == 4);

} // namespace kestrune::dictionary
