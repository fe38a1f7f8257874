/*
 * Gives candidate kinds their names and copies out the texts at the head of a candidate list.
 */
#include "kestrune/core/candidate/candidate_item.h"

#include <algorithm>

namespace kestrune::core {

std::string_view candidate_kind_name(CandidateKind kind) {
  switch (kind) {
  case CandidateKind::Chinese:
    return "Chinese";
  case CandidateKind::English:
    return "English";
  case CandidateKind::Cloud:
    return "Cloud";
  case CandidateKind::Shortcut:
    return "Shortcut";
  case CandidateKind::Emoji:
    return "Emoji";
  case CandidateKind::Sentence:
    return "Sentence";
  }
  // Reached only by a value outside the enumerators, such as 9 cast to CandidateKind.
  return "Chinese";
}

std::vector<std::string> candidate_texts(std::span<const CandidateItem> candidates, std::size_t n) {
  std::vector<std::string> texts;
  // Clamped because span::first requires a count no larger than the span.
  const std::size_t count = std::min(n, candidates.size());
  texts.reserve(count);
  for (const CandidateItem& item : candidates.first(count)) {
    texts.push_back(item.text);
  }
  return texts;
}

} // namespace kestrune::core
