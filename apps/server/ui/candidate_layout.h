// The candidate window's sizes, place and painting program: the panel measured from the model
// (vertical rows with aligned columns, or candidates side by side with the highlighted one's
// gloss below), placed under the caret inside the monitor's work area (above it when there is no
// room below), and painted through a Canvas.
//
//   auto layout = layout_candidate_panel(model, measurer);               // none: hide
//   ScreenPoint corner = place_candidate_panel(caret, layout->width, layout->height, work_area);
//   paint_candidates(model, *layout, canvas, measurer);
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "apps/server/ui/candidate_model.h"
#include "apps/server/ui/canvas.h"
#include "apps/server/ui/display_environment.h"
#include "apps/server/ui/text_measurer.h"

namespace kestrune::server {

// The widest label, text (with its cloud mark) and gloss of the rows, and the row height.
struct RowColumns {
  std::int32_t label_width = 0;
  std::int32_t text_width = 0;
  std::int32_t gloss_width = 0;
  std::int32_t row_height = 0;

  friend bool operator==(const RowColumns&, const RowColumns&) = default;
};

RowColumns measure_candidate_rows(const TextMeasurer& measurer, const UiStyle& style,
                                  std::span<const CandidateRow> rows);

struct CandidateLayout {
  std::int32_t width = 0; // the panel (content) size
  std::int32_t height = 0;
  RowColumns columns;           // the vertical layout's columns
  std::int32_t row_height = 0;  // the horizontal layout's row height
  std::int32_t x_height = 0;    // height of "x" in the small font
  std::int32_t caret_width = 0; // caret and strike-line thickness

  friend bool operator==(const CandidateLayout&, const CandidateLayout&) = default;
};

// The panel's size for the model; none when it comes out empty (the window is hidden).
std::optional<CandidateLayout> layout_candidate_panel(const CandidateModel& model,
                                                      const TextMeasurer& measurer);

// The panel's top-left corner: 2 pixels below the caret rectangle when the panel fits above
// the work area's bottom, else 2 pixels above it (on the work area's bottom, or top, when that
// would cross the top); the left edge kept inside the work area. Without a work area, below
// the caret and left within 0 .. 2^31 - 1 - width.
ScreenPoint place_candidate_panel(const ScreenRect& caret, std::int32_t width, std::int32_t height,
                                  const std::optional<ScreenRect>& work_area);

// The shadow band around a window's panel at `dpi`: dpi / 6, at least 1.
std::int32_t shadow_margin(std::uint32_t dpi);

// Paints the model onto a canvas of the layout's size.
void paint_candidates(const CandidateModel& model, const CandidateLayout& layout, Canvas& canvas,
                      const TextMeasurer& measurer);

} // namespace kestrune::server
