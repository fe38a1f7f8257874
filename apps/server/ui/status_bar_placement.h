// Where the floating status bar's panel goes: by default near the bottom-right corner of the
// primary monitor's work area, and always at least the shadow margin inside the work area of
// the monitor nearest to it. A drag's end is reported as the panel's corner, not the window's.
#pragma once

#include <cstdint>
#include <optional>

#include "apps/server/ui/display_environment.h"
#include "apps/server/ui/sinks.h"

namespace kestrune::server {

// The panel `distance` = G + max(G / 2, 8) pixels from the right and bottom edges of the
// primary work area (24 pixels at 96 DPI); without one, from the far end of the 32-bit range.
StatusPosition default_status_position(const std::optional<ScreenRect>& primary_work_area,
                                       std::int32_t width, std::int32_t height,
                                       std::int32_t margin);

// `position` moved at least `margin` pixels inside `work_area` (when unknown: 0 to the far end
// of the 32-bit range).
StatusPosition clamp_status_position(StatusPosition position,
                                     const std::optional<ScreenRect>& work_area, std::int32_t width,
                                     std::int32_t height, std::int32_t margin);

// The panel's corner of a window whose top-left corner is (left, top).
StatusPosition panel_corner(std::int32_t window_left, std::int32_t window_top, std::int32_t margin);

} // namespace kestrune::server
