/*
 * Sizes the open-addressing slot table and checks one before lookups rely on it.
 */
#include "kestrune/format/hash_index.h"

#include <bit>

namespace kestrune::format {

std::uint64_t hash_index_capacity(std::uint64_t n) {
  if (n <= 8) {
    return 16;
  }
  // For n = 9 this gives bit_ceil(18) = 32, so at least half the slots stay empty.
  return std::bit_ceil(2 * n);
}

bool validate_hash_index(std::span<const std::uint32_t> slots, std::uint64_t n) {
  if (slots.empty() || !std::has_single_bit(slots.size())) {
    return false;
  }
  std::uint64_t used = 0;
  for (std::uint32_t slot : slots) {
    if (slot == kHashEmptySlot) {
      continue;
    }
    if (slot >= n) {
      return false;
    }
    ++used;
  }
  return used == n && n < slots.size();
}

} // namespace kestrune::format
