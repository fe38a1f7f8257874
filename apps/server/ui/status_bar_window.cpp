/*
 * Keeps the bar's state in step with what is shown, clicked and dragged. Each show refreshes the
 * style, lays out the cells, clamps the position and returns a plan to paint. Clicks are resolved
 * against the boundaries and margin left by earlier calls, and a drag's end overwrites the
 * position that the next show starts from.
 */
#include "apps/server/ui/status_bar_window.h"

#include <utility>

#include "apps/server/ui/candidate_layout.h"
#include "apps/server/ui/candidate_window.h"
#include "apps/server/ui/status_bar_placement.h"

namespace kestrune::server {
StatusBarState new_status_bar_state(const DisplayEnvironment& display) {
  const std::uint32_t dpi = creation_dpi(display);
  // No view exists yet, so the system theme stands in until the first show applies the view's own.
  const bool dark = system_uses_dark_theme(platform::ThemeMode::System, display);
  return StatusBarState{
      .position = std::nullopt,
      .last_view = std::nullopt,
      .style = std::make_shared<const UiStyle>(make_ui_style(dpi, dark)),
      .dpi = dpi,
      .dark = dark,
      .margin = shadow_margin(dpi),
      .boundaries = {},
  };
}

void refresh_status_style(StatusBarState& state, const StatusView& view,
                          const DisplayEnvironment& display, WindowId window) {
  const std::uint32_t reported = display.window_dpi(window);
  const std::uint32_t dpi = reported == 0 ? state.dpi : reported;
  const bool dark = system_uses_dark_theme(view.theme, display);
  // A null style also leads to a new one, even with an unchanged pair, because plan_status_show
  // dereferences it straight afterwards.
  if (dpi != state.dpi || dark != state.dark || !state.style) {
    state.style = ui_style_for(std::move(state.style), dpi, dark);
    state.dpi = dpi;
    state.dark = dark;
  }
  state.margin = shadow_margin(dpi);
}

std::optional<StatusPaintPlan> plan_status_show(StatusBarState& state, const StatusView& view,
                                                const DisplayEnvironment& display, WindowId window,
                                                const TextMeasurer& measurer) {
  // Once the bar has a place of its own, later views do not move it.
  if (!state.position) {
    state.position = view.position;
  }
  state.last_view = view;

  refresh_status_style(state, view, display, window);
  // Taken only after the refresh, which may replace the style object this refers to.
  const UiStyle& style = *state.style;
  const std::int32_t margin = state.margin;

  std::optional<StatusLayout> layout =
      layout_status_bar(status_cells(view, style), style, measurer);
  // An empty panel leaves the previous boundaries and skips the clamping, though the last view,
  // style and margin are already updated.
  if (!layout) {
    return std::nullopt;
  }
  state.boundaries = layout->boundaries;

  // The default needs the panel's size, so it has to wait for the layout. It is computed on every
  // show, even when a position exists, because value_or evaluates its argument first.
  const StatusPosition wanted = state.position.value_or(
      default_status_position(display.primary_work_area(), layout->width, layout->height, margin));
  // The wanted corner picks the monitor, so a bar dragged to a second screen is clamped there and
  // not on the primary.
  const StatusPosition placed =
      clamp_status_position(wanted, display.work_area_near(ScreenPoint{wanted.x, wanted.y}),
                            layout->width, layout->height, margin);
  state.position = placed;

  LayeredPaint paint = layered_paint_around(ScreenPoint{placed.x, placed.y}, layout->width,
                                            layout->height, margin, style);
  return StatusPaintPlan{.layout = std::move(*layout), .paint = paint};
}

void status_bar_click(const StatusBarState& state, std::int32_t client_x,
                      const UiEventCallback& callback, const OpenSettings& open_settings) {
  // Before the first successful show there are no boundaries, so a click does nothing.
  const std::optional<CellKind> cell = status_cell_at(state.boundaries, state.margin, client_x);
  if (!cell) {
    return;
  }
  switch (*cell) {
  case CellKind::Mode:
    callback(UiEvent{UiEvent::ToggleMode{}});
    return;
  case CellKind::Punctuation:
    callback(UiEvent{UiEvent::TogglePunctuation{}});
    return;
  case CellKind::Gear:
    open_settings();
    return;
  }
}

void status_bar_moved(StatusBarState& state, std::int32_t window_left, std::int32_t window_top,
                      const UiEventCallback& callback) {
  const StatusPosition corner = panel_corner(window_left, window_top, state.margin);
  // Stored and reported unclamped; the next show brings it inside the work area.
  state.position = corner;
  callback(UiEvent{UiEvent::Moved{corner.x, corner.y}});
}

} // namespace kestrune::server
