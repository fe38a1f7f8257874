// The engine's hooks towards the records other subsystems keep: the usage counts of a commit,
// the session event of the input log, the glosses of the shown page and those the cloud fills
// in later, and the deletion of a candidate from what was learned.
//
//   FillStats stats = fill_translations(engine, page);   // glosses beside the shown candidates
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "kestrune/core/candidate/candidate_item.h"
#include "kestrune/core/candidate/forgotten.h"
#include "kestrune/core/engine/components/input_event.h"

namespace kestrune::core {

class Engine;

// Adds one commit of `text` to the day's usage statistics, also in private mode.
void record_usage(Engine& engine, std::string_view text, CommitSource source);

// Logs the start of a server session (and each installation of a neural model).
void log_session_event(Engine& engine, std::string_view version, std::string_view platform);

struct FillStats {
  std::uint64_t candidates = 0; // looked at
  std::uint64_t filled = 0;     // with a translation afterwards
  std::chrono::nanoseconds elapsed{0};
};

// Puts each candidate's gloss into its `translation` (none when nothing is found).
FillStats fill_translations(const Engine& engine, std::span<CandidateItem> candidates);

// Stores the glosses the cloud filled in since the last call; returns how many were stored.
std::uint64_t take_fallback_glosses(Engine& engine);

// The delete-candidate shortcut: forgets what was learned of the candidate's word.
Forgotten remove_candidate(Engine& engine, const CandidateItem& candidate);

} // namespace kestrune::core
