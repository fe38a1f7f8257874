// The floating status bar's state on the user-interface thread, apart from its platform window:
// the panel's position (none before the first show, then the first view's or the default one,
// clamped at every show, replaced by every drag), the last view, the style with its (DPI, dark)
// pair, the shadow margin and the cell boundaries that clicks are mapped with. The platform
// half paints the plan with paint_status_bar and reports clicks and drags through the UI-event
// callback.
//
//   StatusBarState state = new_status_bar_state(display);
//   if (auto plan = plan_status_show(state, view, display, window, measurer)) { ...paint... }
//   status_bar_click(state, client_x, callback);          // a click
//   status_bar_moved(state, window_left, window_top, callback);  // the end of a drag
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "apps/server/ipc/ui_event.h"
#include "apps/server/ui/display_environment.h"
#include "apps/server/ui/layered_painter.h"
#include "apps/server/ui/sinks.h"
#include "apps/server/ui/status_bar_layout.h"
#include "apps/server/ui/text_measurer.h"
#include "apps/server/ui/ui_style.h"

namespace kestrune::server {

// Takes each status-bar event to the main thread.
using UiEventCallback = std::function<void(UiEvent)>;

struct StatusBarState {
  std::optional<StatusPosition> position; // the panel's top-left corner on screen
  std::optional<StatusView> last_view;
  std::shared_ptr<const UiStyle> style;
  std::uint32_t dpi = kDefaultDpi;
  bool dark = false;
  std::int32_t margin = 16; // the shadow band G
  std::vector<CellBoundary> boundaries;
};

// A new bar: the system DPI (at least 96), the "system" theme, no position, no cells.
StatusBarState new_status_bar_state(const DisplayEnvironment& display);

// Makes a new style when the window's DPI (0: the stored one) or the view's dark flag differs
// from the stored pair; the shadow margin follows the DPI.
void refresh_status_style(StatusBarState& state, const StatusView& view,
                          const DisplayEnvironment& display, WindowId window);

struct StatusPaintPlan {
  StatusLayout layout;
  LayeredPaint paint;
};

// One show of `view`: position, style, margin, cells, size and place, with the state updated
// as it goes. None when the panel comes out empty (the bar is hidden).
std::optional<StatusPaintPlan> plan_status_show(StatusBarState& state, const StatusView& view,
                                                const DisplayEnvironment& display, WindowId window,
                                                const TextMeasurer& measurer);

// What the gear does: starts the settings program.
using OpenSettings = std::function<void()>;

// A click at window x `client_x`: ToggleMode or TogglePunctuation through the callback, the
// settings program for the gear, nothing right of the gear.
void status_bar_click(const StatusBarState& state, std::int32_t client_x,
                      const UiEventCallback& callback, const OpenSettings& open_settings);

// A drag ended with the window's top-left corner at (left, top): the panel's corner becomes the
// position and is reported as Moved.
void status_bar_moved(StatusBarState& state, std::int32_t window_left, std::int32_t window_top,
                      const UiEventCallback& callback);

} // namespace kestrune::server
