// Forgotten: what deleting a candidate removed from what was learned; which of the two flags a
// deletion sets depends on the candidate's kind.
#pragma once

namespace kestrune::core {

struct Forgotten {
  bool user_word = false; // a word the user had added was removed
  bool learning = false;  // learned counts of the word were removed

  friend bool operator==(const Forgotten&, const Forgotten&) = default;
};

} // namespace kestrune::core
