// How the stand-in's X windows meet the pointer: without a compositor the window shows only its
// opaque panel, and a window that takes clicks in its shadow band (the status bar) gets an
// input-only window over the whole of it, since X delivers no pointer event outside the
// visible shape.
#include "apps/server/ui/internal/x11_display.h"

#include <gtest/gtest.h>

namespace kestrune::server::internal {
namespace {

TEST(X11WindowRegions, OnlyAWholeWindowInputWithoutACompositorNeedsAnInputWindow) {
  struct Case {
    bool compositor;
    WindowInput input;
    bool shaped_to_panel;
    bool input_window;
  };
  for (const Case& c : {
           Case{true, WindowInput::Panel, false, false},
           Case{true, WindowInput::WholeWindow, false, false},
           Case{false, WindowInput::Panel, true, false},
           Case{false, WindowInput::WholeWindow, true, true},
       }) {
    const WindowRegions regions = window_regions(c.compositor, c.input);
    EXPECT_EQ(regions.shaped_to_panel, c.shaped_to_panel) << c.compositor;
    EXPECT_EQ(regions.input_window, c.input_window) << c.compositor;
  }
}

} // namespace
} // namespace kestrune::server::internal
