// Frame: the display state of one session (preedit, the candidates of the page, highlight,
// paging, the window's look, the cloud sentence and a notice). The dispatcher builds it; the
// same value goes to the client in KeyResult and Update replies and to the candidate window.
// A default-constructed Frame is the empty frame, sent where a reply has nothing to show.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/core/candidate/candidate_item.h"
#include "kestrune/core/correction/preedit_segment.h"
#include "kestrune/platform/general_config.h"

namespace kestrune::server {

// The candidates of the current page, in display order.
struct CandidateList {
  std::vector<core::CandidateItem> items;

  friend bool operator==(const CandidateList&, const CandidateList&) = default;
};

// The highlight of a composition shown without candidates.
inline constexpr std::uint64_t kNoHighlight = std::numeric_limits<std::uint64_t>::max();

struct Frame {
  std::vector<core::PreeditSegment> preedit; // empty when nothing is being composed
  std::uint64_t cursor = 0;                  // caret position in the preedit, in characters
  CandidateList candidates;
  std::uint64_t highlight = 0; // index into candidates.items, or kNoHighlight
  std::uint64_t page = 0;      // counting from 0
  std::uint64_t page_count = 0;
  platform::LayoutMode layout = platform::LayoutMode::Vertical; // as configured
  platform::ThemeMode theme = platform::ThemeMode::System;
  std::optional<std::string> sentence; // a whole sentence predicted by the cloud service
  std::optional<std::string> notice;   // a one-line notice for the user

  friend bool operator==(const Frame&, const Frame&) = default;
};

} // namespace kestrune::server
