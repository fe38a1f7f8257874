// What the picture tests of the status bar read off a painted window image: the columns a
// cell's ink covers, so that its centring is checked on the pixels the platform's own text
// engine drew (FreeType on Linux, GDI under wine).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "apps/server/ui/layered_painter.h"
#include "apps/server/ui/status_bar_layout.h"
#include "apps/server/ui/ui_style.h"

namespace kestrune::server::painted_ink {

// Left inside, right outside.
struct Columns {
  std::int32_t left = 0;
  std::int32_t right = 0;
};

// The columns of `cell` (of a bar with these cell boundaries, its window image `image` with the
// panel `margin` pixels in from every side) that hold a panel pixel visibly off the panel's colour;
// the separator on the cell's left edge is not part of it. None when nothing is drawn there.
inline std::optional<Columns> cell_ink(PixelView image, std::span<const CellBoundary> boundaries,
                                       std::size_t cell, std::int32_t margin, Colorref panel) {
  const std::int32_t first = margin + (cell == 0 ? 0 : boundaries[cell - 1].right + 1);
  const std::int32_t end = margin + boundaries[cell].right;
  const std::int32_t panel_height = image.height - 2 * margin;
  std::optional<Columns> ink;
  for (std::int32_t x = first; x < end; ++x) {
    for (std::int32_t y = margin; y < margin + panel_height; ++y) {
      const std::uint8_t* p = image.pixel(x, y); // blue, green, red, alpha
      if (p[3] != 255) {
        continue; // the shadow round the panel's corners
      }
      const int off = std::abs(p[0] - blue_of(panel)) + std::abs(p[1] - green_of(panel)) +
                      std::abs(p[2] - red_of(panel));
      if (off > 24) {
        ink = ink ? Columns{ink->left, x + 1} : Columns{x, x + 1};
        break;
      }
    }
  }
  return ink;
}

// How far the middle of `cell`'s ink lies right of the cell's middle, in half pixels.
inline std::optional<std::int32_t>
ink_offset_in_half_pixels(PixelView image, std::span<const CellBoundary> boundaries,
                          std::size_t cell, std::int32_t margin, Colorref panel) {
  const auto ink = cell_ink(image, boundaries, cell, margin, panel);
  if (!ink) {
    return std::nullopt;
  }
  const std::int32_t cell_left = margin + (cell == 0 ? 0 : boundaries[cell - 1].right);
  const std::int32_t cell_right = margin + boundaries[cell].right;
  return (ink->left + ink->right) - (cell_left + cell_right);
}

} // namespace kestrune::server::painted_ink
