// The fixed-size records of the bigram language model, as they lie in the ENTR and SUCC
// sections of a LanguageModel container (little-endian, read in place) and as the text loader
// builds them.
//
// ENTR holds one WordRecord per word, a word's id being its position; OFFS holds word count + 1
// u32 row offsets, and the row of word r (the words seen after r) is SUCC[OFFS[r], OFFS[r+1]),
// sorted by following-word id.
#pragma once

#include <cstdint>

namespace kestrune::lm {

struct WordRecord {
  std::uint32_t text_offset = 0; // into the word arena (WORD)
  std::uint32_t count = 0;       // unigram count
  std::uint16_t text_length = 0; // bytes
  std::uint16_t padding = 0;
};
static_assert(sizeof(WordRecord) == 12 && alignof(WordRecord) == 4);

struct SuccessorRecord {
  std::uint32_t word_id = 0; // the following word
  std::uint32_t count = 0;   // count of the pair
};
static_assert(sizeof(SuccessorRecord) == 8 && alignof(SuccessorRecord) == 4);

} // namespace kestrune::lm
