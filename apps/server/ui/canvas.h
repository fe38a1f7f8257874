// Canvas: what the window painters draw with, in content coordinates (the panel's top-left
// corner is (0, 0)). GDI on a DIB section implements it on Windows, a FreeType painter on the
// pixel surface on Linux, a recording canvas in tests.
#pragma once

#include <cstdint>
#include <string_view>

#include "apps/server/ui/ui_style.h"

namespace kestrune::server {

// Left and top inside, right and bottom outside.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
};

class Canvas {
public:
  virtual ~Canvas() = default;

  virtual void fill_rect(const Rect& rect, Colorref colour) = 0;
  // A rectangle whose corners are quarters of an ellipse `ellipse` pixels wide and high.
  virtual void fill_round_rect(const Rect& rect, std::int32_t ellipse, Colorref colour) = 0;
  // Draws `text` with its top-left corner at (x, y) and returns the width drawn.
  virtual std::int32_t draw_text(const UiFont& font, Colorref colour, std::int32_t x,
                                 std::int32_t y, std::string_view text) = 0;
  // Finishes what was drawn before the pixels are read (GDI batches its calls).
  virtual void flush() {}
};

} // namespace kestrune::server
