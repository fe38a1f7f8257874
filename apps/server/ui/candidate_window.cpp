/*
 * Prepares one show of the candidate window without touching pixels: it brings the style up to
 * date, fits and measures the model, places the panel and wraps the shadow band around it. The
 * state carries the style together with the DPI and dark flag it was made for, and these three
 * change together. A frame's theme has to be in the model before planning, since the refresh reads
 * it from there.
 */
#include "apps/server/ui/candidate_window.h"

#include <algorithm>
#include <utility>

#include "apps/server/ui/internal/screen_math.h"

namespace kestrune::server {

std::uint32_t creation_dpi(const DisplayEnvironment& display) {
  return std::max(display.system_dpi(), kDefaultDpi);
}

CandidateWindowState new_candidate_window_state(const DisplayEnvironment& display) {
  const std::uint32_t dpi = creation_dpi(display);
  // Matches the initial model's theme, so a first refresh at the same DPI and system setting keeps
  // this style.
  const bool dark = system_uses_dark_theme(platform::ThemeMode::System, display);
  return CandidateWindowState{
      .model = initial_candidate_model(std::make_shared<const UiStyle>(make_ui_style(dpi, dark))),
      .dpi = dpi,
      .dark = dark,
  };
}

void refresh_candidate_style(CandidateWindowState& state, const DisplayEnvironment& display,
                             WindowId window) {
  const std::uint32_t reported = display.window_dpi(window);
  const std::uint32_t dpi = reported == 0 ? state.dpi : reported;
  const bool dark = system_uses_dark_theme(state.model.theme, display);
  // A missing style forces a new one even when the DPI and dark flag are unchanged, because
  // planning dereferences the pointer later.
  if (dpi != state.dpi || dark != state.dark || !state.model.style) {
    state.model.style = ui_style_for(std::move(state.model.style), dpi, dark);
    state.dpi = dpi;
    state.dark = dark;
  }
}

LayeredPaint layered_paint_around(ScreenPoint corner, std::int32_t width, std::int32_t height,
                                  std::int32_t margin, const UiStyle& style) {
  // Sums are taken in 64 bits and then saturated, so extreme coordinates can't overflow. With
  // corner (100, 200), margin 16 and width 300, the window starts at (84, 184) and is 332 wide.
  return LayeredPaint{
      .content_width = width,
      .content_height = height,
      .window_x = internal::saturate_i32(std::int64_t{corner.x} - margin),
      .window_y = internal::saturate_i32(std::int64_t{corner.y} - margin),
      .window_width = internal::saturate_i32(std::int64_t{width} + 2 * std::int64_t{margin}),
      .window_height = internal::saturate_i32(std::int64_t{height} + 2 * std::int64_t{margin}),
      .margin = margin,
      .background = style.palette.background,
      .corner_radius = style.corner_radius,
  };
}

std::optional<CandidatePaintPlan> plan_candidate_show(CandidateWindowState& state,
                                                      const DisplayEnvironment& display,
                                                      WindowId window, const ScreenRect& caret,
                                                      const TextMeasurer& measurer) {
  // Comes first because the margin, the fitting and the paint request below all depend on the
  // refreshed DPI or style.
  refresh_candidate_style(state, display, window);
  const std::int32_t margin = shadow_margin(state.dpi);
  const std::optional<ScreenRect> work = display.work_area_near(ScreenPoint{caret.left, caret.top});
  std::optional<std::int32_t> max_width;
  if (work) {
    // The shadow takes a margin on both sides: a 1920-pixel work area at 96 DPI leaves 1920 - 2 *
    // 16 = 1888 for the panel. The floor of 1 keeps the limit positive on a very narrow area.
    max_width = internal::saturate_i32(std::max<std::int64_t>(
        std::int64_t{work->right} - work->left - 2 * std::int64_t{margin}, 1));
  }
  CandidateModel shown = fit_candidate_model(state.model, measurer, max_width);
  std::optional<CandidateLayout> layout = layout_candidate_panel(shown, measurer);
  if (!layout) {
    return std::nullopt;
  }
  const ScreenPoint corner = place_candidate_panel(caret, layout->width, layout->height, work);
  LayeredPaint paint =
      layered_paint_around(corner, layout->width, layout->height, margin, *state.model.style);
  // The layout was measured from the fitted model, so the two travel together; painting
  // state.model with it could mismatch the widths.
  return CandidatePaintPlan{.model = std::move(shown), .layout = *layout, .paint = paint};
}

} // namespace kestrune::server
