// The lattice of sentence building: partial paths stored in the column of the position where
// they end, and the three steps on columns that build_sentences takes. Kept apart from the
// public surface; the tests reach in to check the steps one by one.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrune/core/engine/components/ngram_model.h"
#include "kestrune/core/sentence/sentence.h"

namespace kestrune::core::internal {

// One partial path. Its texts are views: into the span entries and positions that outlive
// the lattice.
struct SentencePath {
  std::string_view text;             // the last word or gap syllable; empty for the start path
  std::span<const std::string> keys; // that word's syllables; a gap's raw syllable alone
  std::size_t start = 0;             // where the last word begins: the predecessor's column
  double score = 0.0;
  double lm = 0.0;      // the language-model part of the score
  std::size_t back = 0; // index of the predecessor within column `start`
  double cost = 0.0;    // summed variant costs of the path's words
  // The reading costs in `score` (bare initials inside the letters), which the sentence's
  // reported score leaves out.
  double reading = 0.0;
  bool gap = false;
  // The last word (or gap) ends in an unfinished piece: at the end of the input that is the
  // syllable being typed, and its reading cost is taken back.
  bool unfinished = false;
  bool built = false; // the last word is a built phrase (SpanEntry::built)
  // `text` as the previous word of the next transition; the start path's is the sentence start.
  LmWord lm_word = kSentenceStartLmWord;
  // What the last word, a phrase read as its pieces, gained as a phrase, and the dictionary's
  // count of it: a next word that makes its last syllable part of a far more counted word
  // takes that gain back.
  double phrase_bonus = 0.0;
  std::uint32_t phrase_frequency = 0;
};

using LatticeColumn = std::vector<SentencePath>;

// Sorts the column by score, highest first, keeping the order of equal scores (NaN scores
// keep their places), and keeps the first kLatticeBeam paths.
void prune_lattice_column(LatticeColumn& column);

// The predecessor of a gap: the first path with the highest score, scored with the gap
// transition; (0, -infinity) for an empty column.
std::pair<std::size_t, double> best_gap_predecessor(const LatticeColumn& column);

// The sentence ending with path `index` of column `end`.
Sentence backtrack_sentence(std::span<const LatticeColumn> columns, std::size_t end,
                            std::size_t index);

} // namespace kestrune::core::internal
