// CandidateModel: what the candidate window paints, made from the dispatcher's Frame on every
// show — the preedit, one CandidateRow per candidate of the page (its number, text and gloss
// already cut into styled pieces), the page label, the cloud sentence and the notice. Layout and
// painting (candidate_layout.h) read only this.
//
//   CandidateModel model = initial_candidate_model(style);
//   set_candidate_model(model, frame);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/server/ipc/frame.h"
#include "apps/server/ui/ui_style.h"
#include "kestrune/core/candidate/candidate_item.h"
#include "kestrune/core/correction/preedit_segment.h"
#include "kestrune/platform/general_config.h"

namespace kestrune::server {

// Normal is painted in the palette's secondary colour, Accent in accent, Dim in dim.
enum class GlossStyle : std::uint8_t { Normal = 0, Accent = 1, Dim = 2 };

struct GlossSegment {
  std::string text;
  GlossStyle style = GlossStyle::Normal;

  friend bool operator==(const GlossSegment&, const GlossSegment&) = default;
};

struct CandidateRow {
  std::string label; // the number on the page, "1" for the first
  std::string text;
  std::vector<GlossSegment> gloss;
  bool is_cloud = false;

  friend bool operator==(const CandidateRow&, const CandidateRow&) = default;
};

struct CandidateModel {
  std::vector<core::PreeditSegment> preedit;
  std::vector<CandidateRow> rows;
  std::optional<std::string> page_label; // "2/5"; none for a single page
  std::optional<std::string> sentence;   // the cloud's whole-sentence suggestion
  std::optional<std::string> notice;
  // The window's style; a frame never changes it.
  std::shared_ptr<const UiStyle> style;
  std::uint64_t cursor = 0; // characters of the joined preedit before the caret
  std::uint64_t highlight = kNoHighlight;
  platform::LayoutMode layout = platform::LayoutMode::Vertical;
  platform::ThemeMode theme = platform::ThemeMode::System;
};

// A new window's model: nothing to show, no highlight, vertical, system theme.
CandidateModel initial_candidate_model(std::shared_ptr<const UiStyle> style);

// Fills the model from `frame`; the style stays.
void set_candidate_model(CandidateModel& model, const Frame& frame);

// The row of the candidate at `index` within the page: its label, text, cloud flag and gloss
// pieces (the reading, then each sense with its part of speech and furigana, " · " between).
CandidateRow format_gloss_segments(std::size_t index, const core::CandidateItem& item);

// The preedit's pieces joined.
std::string joined_preedit(const CandidateModel& model);

// The joined preedit's first `cursor` characters; all of it when the cursor lies past its end.
std::string preedit_before_cursor(const CandidateModel& model);

} // namespace kestrune::server
