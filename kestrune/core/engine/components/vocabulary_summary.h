// VocabularySummary: the vocabulary book's summary of one language, with one row per level of
// the language's word-level table. The settings program shows it; the engine never asks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::core {

struct LevelSummaryRow {
  std::string level;                      // the level's name in the table
  std::uint64_t level_words = 0;          // words the table lists at this level
  std::uint64_t words = 0;                // words met that the table places at this level
  std::uint64_t seen_more_than_twice = 0; // of those, shown in more than two rounds
  std::uint64_t committed = 0;            // of those, committed at least once

  friend bool operator==(const LevelSummaryRow&, const LevelSummaryRow&) = default;
};

struct VocabularySummary {
  std::vector<LevelSummaryRow> levels; // in the table's level order; empty without a table
  std::uint64_t words = 0;
  std::uint64_t seen_more_than_twice = 0;
  std::uint64_t committed = 0;
  std::uint64_t used = 0;
  std::uint64_t new_in_last_7_days = 0;

  friend bool operator==(const VocabularySummary&, const VocabularySummary&) = default;
};

} // namespace kestrune::core
