// The Linux stand-in's windows on an X display: override-redirect windows, which no window
// manager places, decorates or focuses, showing a window image at a screen position. With a
// compositing manager the image's alpha is honoured (a 32-bit visual); without one the window is
// shaped to the opaque panel and the shadow is left out. A window that takes clicks in its
// shadow band as well (the status bar) then gets an input-only window over the whole of it,
// since X delivers no pointer event outside a window's visible shape. Defined in
// x11_display_posix.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "apps/server/ipc/client_message.h"
#include "apps/server/ui/layered_painter.h"

namespace kestrune::server::internal {

// Where a window takes pointer events.
enum class WindowInput : std::uint8_t {
  Panel,       // where it is visible
  WholeWindow, // its shadow band included, as a layered window's is on Windows
};

// How a window is made on a display with or without a compositor.
struct WindowRegions {
  bool shaped_to_panel = false; // the visible shape is the opaque panel
  bool input_window = false;    // an input-only window over the whole window takes its input
};

WindowRegions window_regions(bool compositor, WindowInput input);

struct PointerEvent {
  enum class Kind : std::uint8_t { Press, Motion, Release, Exposed };
  Kind kind = Kind::Press;
  std::uint64_t window = 0;
  std::int32_t x = 0; // in the window (for Exposed: nothing)
  std::int32_t root_x = 0;
  std::int32_t root_y = 0;
};

class X11Display {
public:
  // The display named by DISPLAY; none when it cannot be opened.
  static std::unique_ptr<X11Display> open();
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  // The connection's file descriptor, to wait on.
  int fd() const;
  // The desktop's work area (_NET_WORKAREA), else the whole screen.
  std::optional<ScreenRect> work_area() const;

  // A new hidden window that never takes the focus. Its pointer events are reported with its
  // own id, also those its input-only window receives.
  std::uint64_t create_window(WindowInput input = WindowInput::Panel);
  void destroy_window(std::uint64_t window);
  // Moves and sizes the window to the image, shows it and puts the pixels up.
  void present(std::uint64_t window, PixelView image, std::int32_t x, std::int32_t y);
  // Puts the pixels up again (after an exposure).
  void repaint(std::uint64_t window, PixelView image);
  void move(std::uint64_t window, std::int32_t x, std::int32_t y);
  void hide(std::uint64_t window);

  // The pointer and expose events waiting, in order.
  std::vector<PointerEvent> take_events();

private:
  struct Impl;
  explicit X11Display(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

} // namespace kestrune::server::internal
