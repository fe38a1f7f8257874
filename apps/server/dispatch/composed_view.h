// The dispatcher's view of the current composition and the frames built from it: refreshed
// after every edit, turned into a Frame for the reply and the candidate window, sent to the
// window only when it changed, joined by the cloud's late words, and ended with the
// composition.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "apps/server/ipc/frame.h"
#include "kestrune/core/candidate/candidate_item.h"
#include "kestrune/core/correction/preedit_segment.h"
#include "kestrune/core/engine/candidate_pager.h"
#include "kestrune/core/engine/candidate_query.h"

namespace kestrune::server {

struct Dispatcher;

// The composition has no query result to show: its text as typed.
struct RawText {
  std::string text;
  std::uint64_t cursor = 0; // characters before the composition's cursor
};

// The composition with the candidates of its last query.
struct ComposedCandidates {
  // The query's answer without its candidates, which are the pager's: the preedit is made from
  // it and the highlighted candidate.
  core::QueryResult query;
  core::CandidatePager pager;
};

// None (nothing is being composed), raw text, or candidates.
using ComposedView = std::variant<std::monostate, RawText, ComposedCandidates>;

// Change detection of the candidate window: the fields a user can see.
bool senses_equal(std::span<const core::Sense> a, std::span<const core::Sense> b);
bool candidates_equal(std::span<const core::CandidateItem> a,
                      std::span<const core::CandidateItem> b);
bool frames_equal(const Frame& a, const Frame& b);

// After a key that edited the composition (highlight, highlight_moved and cloud_sentence were
// reset by the caller).
void refresh_composed_view(Dispatcher& dispatcher);
// Reads and glosses; changes no dispatcher field.
Frame build_frame(const Dispatcher& dispatcher);
void push_candidate_view(Dispatcher& dispatcher, const Frame& frame);
void record_shown_glosses(Dispatcher& dispatcher, std::span<const core::CandidateItem> candidates);
void take_cloud_results(Dispatcher& dispatcher);
void end_composition(Dispatcher& dispatcher);

} // namespace kestrune::server
