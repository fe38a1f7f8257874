// CandidateItem: one candidate as the engine offers it, the pipe sends it and the candidate
// window shows it, with its origin (CandidateKind). The field order is the order in which the
// server's display frame writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/core/candidate/translation.h"

namespace kestrune::core {

// The numbers are the values used wherever a kind is stored or compared.
enum class CandidateKind : std::uint8_t {
  Chinese = 0,  // a word or phrase of the dictionaries or the learned words
  English = 1,  // an English word
  Cloud = 2,    // a word predicted by the cloud service
  Shortcut = 3, // the value of a shortcut code (date, time, numerals, expression...)
  Emoji = 4,    // an emoji offered for another candidate
  Sentence = 5, // a whole sentence built from several words
};

// "Chinese", "English", "Cloud", "Shortcut", "Emoji", "Sentence".
std::string_view candidate_kind_name(CandidateKind kind);

struct CandidateItem {
  std::string text; // what is committed when the candidate is chosen
  CandidateKind kind = CandidateKind::Chinese;
  std::vector<std::string> syllables; // the pinyin it was found under, in order; may be empty
  // Shown beside the candidate; an emoji carries the text of the candidate it stands for.
  std::optional<std::string> reading;
  std::optional<Translation> translation; // none until the glosses of the page are filled

  friend bool operator==(const CandidateItem&, const CandidateItem&) = default;
};

// The texts of the first `n` candidates, in order (all of them when there are fewer).
std::vector<std::string> candidate_texts(std::span<const CandidateItem> candidates, std::size_t n);

} // namespace kestrune::core
