// The candidate window's state on the user-interface thread, apart from its platform window:
// the model with the current style and the (DPI, dark) pair that style was made for, and what
// one show computes from it — the layout, the place and the layered paint request. The
// platform half (candidate_window_win32.cpp, the Linux stand-in) makes the pixels, paints with
// the plan's model with paint_candidates and shows them, or hides the window when there is
// nothing to show.
//
//   CandidateWindowState state = new_candidate_window_state(display);
//   set_candidate_model(state.model, frame);
//   if (auto plan = plan_candidate_show(state, display, window, caret, measurer)) { ... }
#pragma once

#include <cstdint>
#include <optional>

#include "apps/server/ui/candidate_fit.h"
#include "apps/server/ui/candidate_layout.h"
#include "apps/server/ui/candidate_model.h"
#include "apps/server/ui/display_environment.h"
#include "apps/server/ui/layered_painter.h"
#include "apps/server/ui/text_measurer.h"

namespace kestrune::server {

struct CandidateWindowState {
  CandidateModel model; // holds the current style
  std::uint32_t dpi = kDefaultDpi;
  bool dark = false;
};

// A new window: the system DPI (at least 96), the "system" theme, the initial model.
CandidateWindowState new_candidate_window_state(const DisplayEnvironment& display);

// The DPI a window is made with: the system's, raised to 96 when lower.
std::uint32_t creation_dpi(const DisplayEnvironment& display);

// Makes a new style when the window's DPI (0: the stored one) or the theme's dark flag differs
// from the stored pair; otherwise keeps the style.
void refresh_candidate_style(CandidateWindowState& state, const DisplayEnvironment& display,
                             WindowId window);

struct CandidatePaintPlan {
  CandidateModel model; // what is shown: the window's model with long texts cut (candidate_fit.h)
  CandidateLayout layout;
  LayeredPaint paint;
};

// One show: the style refreshed, the model fitted to a steady width and to the work area of the
// monitor nearest to `caret` (the whole window, shadow included, never wider than it), the panel
// measured and placed beside `caret`, the shadow margin for the window's DPI. None when the panel
// comes out empty. Paint `model` of the plan.
std::optional<CandidatePaintPlan> plan_candidate_show(CandidateWindowState& state,
                                                      const DisplayEnvironment& display,
                                                      WindowId window, const ScreenRect& caret,
                                                      const TextMeasurer& measurer);

// The window rectangle's paint request around a panel of `width` × `height` at `corner`.
LayeredPaint layered_paint_around(ScreenPoint corner, std::int32_t width, std::int32_t height,
                                  std::int32_t margin, const UiStyle& style);

} // namespace kestrune::server
