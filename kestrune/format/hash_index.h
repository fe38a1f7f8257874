// The word hash index of the language model and the glossaries: an open-addressing table of
// word ids (u32 slots, EMPTY = 0xFFFFFFFF) with linear probing. The index stores no texts; a
// lookup compares the word with the owner's text for each id it meets, through `text_of`.
//
//   auto slots = format::build_hash_index(words.size(), [&](std::uint32_t id) { return words[id]; });
//   auto id = format::find_in_hash_index(slots, "你好", [&](std::uint32_t id) { return words[id]; });
#pragma once

#include "kestrune/base/fatal.h"
#include "kestrune/format/section_view.h"

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kestrune::format {

inline constexpr std::uint32_t kHashEmptySlot = 0xFFFFFFFF;
inline constexpr std::string_view kHashIndexLimit = "hash index holds at most u32::MAX entries";

// FNV-1a 64 of the word's bytes.
constexpr std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

// The 64-bit finaliser of MurmurHash3.
constexpr std::uint64_t fmix64(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

constexpr std::uint64_t word_hash(std::string_view word) { return fmix64(fnv1a64(word)); }

// 16 for no words, else max(16, the smallest power of two >= 2n): at most half full.
std::uint64_t hash_index_capacity(std::uint64_t n);

template <class F>
concept TextOfId = requires(const F& f, std::uint32_t id) {
  { f(id) } -> std::convertible_to<std::string_view>;
};

// Slots for ids 0..n-1, each placed at the first EMPTY slot from its text's home slot.
template <TextOfId F> std::vector<std::uint32_t> build_hash_index(std::uint64_t n, const F& text_of) {
  if (n > kHashEmptySlot) {
    base::fatal(kHashIndexLimit);
  }
  std::vector<std::uint32_t> slots(hash_index_capacity(n), kHashEmptySlot);
  const std::uint64_t mask = slots.size() - 1;
  for (std::uint64_t id = 0; id < n; ++id) {
    std::uint64_t slot = word_hash(text_of(static_cast<std::uint32_t>(id))) & mask;
    while (slots[slot] != kHashEmptySlot) {
      slot = (slot + 1) & mask;
    }
    slots[slot] = static_cast<std::uint32_t>(id);
  }
  return slots;
}

// The id whose text equals `word`, probing from its home slot to the first EMPTY slot. The
// slots must have passed validate_hash_index (so the probe ends). Allocates nothing.
template <TextOfId F>
std::optional<std::uint32_t> find_in_hash_index(std::span<const std::uint32_t> slots,
                                                std::string_view word, const F& text_of) {
  if (slots.empty()) {
    return std::nullopt;
  }
  const std::uint64_t mask = slots.size() - 1;
  std::uint64_t slot = word_hash(word) & mask;
  for (std::size_t probes = 0; probes < slots.size(); ++probes) {
    const std::uint32_t id = slots[slot];
    if (id == kHashEmptySlot) {
      return std::nullopt;
    }
    if (std::string_view(text_of(id)) == word) {
      return id;
    }
    slot = (slot + 1) & mask;
  }
  return std::nullopt;
}

// True when the slot count is a power of two, exactly n slots are used, each used slot holds
// an id below n, and at least one slot is EMPTY.
bool validate_hash_index(std::span<const std::uint32_t> slots, std::uint64_t n);

// The slots of one index, owned or mapped from a HASH section.
struct HashIndex {
  TableView<std::uint32_t> slots;

  template <TextOfId F>
  std::optional<std::uint32_t> find(std::string_view word, const F& text_of) const {
    return find_in_hash_index(slots.records(), word, text_of);
  }
  bool validate(std::uint64_t n) const { return validate_hash_index(slots.records(), n); }
};

} // namespace kestrune::format
