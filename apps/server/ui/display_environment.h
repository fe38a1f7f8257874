// DisplayEnvironment: what the windows ask of the desktop they appear on — the work area of a
// monitor, the DPI, and the apps theme value. Windows answers from the monitor, DPI and
// registry functions; the Linux stand-in from the X display or a fixed screen; tests inject
// their own monitors.
#pragma once

#include <cstdint>
#include <optional>

#include "apps/server/ipc/client_message.h"

namespace kestrune::server {

// A window of the platform, as the environment knows it (an HWND's value on Windows).
using WindowId = std::uintptr_t;

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

class DisplayEnvironment {
public:
  virtual ~DisplayEnvironment() = default;

  // The work area of the monitor nearest to `point`; none when it cannot be read.
  virtual std::optional<ScreenRect> work_area_near(ScreenPoint point) const = 0;
  // The work area of the primary monitor; none when it cannot be read.
  virtual std::optional<ScreenRect> primary_work_area() const = 0;
  // The DPI of the whole system (used when a window is made).
  virtual std::uint32_t system_dpi() const = 0;
  // The DPI of the monitor the window is on; 0 when it cannot be told.
  virtual std::uint32_t window_dpi(WindowId window) const = 0;
  // The user's "AppsUseLightTheme" value; none when it is missing or unreadable.
  virtual std::optional<std::uint32_t> apps_use_light_theme() const = 0;
};

} // namespace kestrune::server
