// Sentence: a whole sentence built over the syllables of one segmentation, as a chain of
// dictionary words and gaps (a raw syllable that no word covers), with its score and the two
// parts of the score that re-ranking and the typo candidates look at.
#pragma once

#include <string>
#include <vector>

namespace kestrune::core {

struct SentencePiece {
  std::string text;              // the word, or the raw syllable of a gap
  std::vector<std::string> keys; // its syllables as the dictionary spells them; a gap's own
  bool gap = false;
  bool built = false; // a phrase that no dictionary holds, built from words that one does

  friend bool operator==(const SentencePiece&, const SentencePiece&) = default;
};

struct Sentence {
  std::string text;              // the pieces' texts, concatenated
  std::vector<std::string> keys; // the pieces' keys, concatenated in order
  std::vector<SentencePiece> pieces;
  double score = 0.0; // natural-log units, higher is better
  double lm = 0.0;    // the language-model part of `score`, without personal adjustment
  double cost = 0.0;  // summed variant costs: above 0 when a fuzzy or typo spelling was used

  bool has_gap() const {
    for (const SentencePiece& piece : pieces) {
      if (piece.gap) {
        return true;
      }
    }
    return false;
  }

  friend bool operator==(const Sentence&, const Sentence&) = default;
};

} // namespace kestrune::core
