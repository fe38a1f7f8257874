// QuerySnapshot: what the latest candidate query showed, kept by the engine until the next
// query (across compositions) for the commit events of the input log.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kestrune::core {

struct QuerySnapshot {
  std::string scope;              // the composition keys up to the cursor
  std::string pinyin;             // the display pinyin, syllables joined by "'"
  std::vector<std::string> texts; // the texts of the first 32 candidates
  bool corrected = false;         // a spelling correction was applied
  bool rescored = false;          // neural scores were merged

  friend bool operator==(const QuerySnapshot&, const QuerySnapshot&) = default;
};

// Candidate texts a snapshot keeps.
inline constexpr std::size_t kSnapshotTexts = 32;

} // namespace kestrune::core
