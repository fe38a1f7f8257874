// PixelCanvas: a Canvas that draws straight into a premultiplied BGRA image, for the Linux
// stand-in of GDI: rectangles and rounded rectangles filled with hard edges as GDI regions are,
// text through a TextRenderer (FreeType there). Its origin is the panel's corner, `origin`
// pixels into the image on both axes.
#pragma once

#include <cstdint>
#include <string_view>

#include "apps/server/ui/canvas.h"
#include "apps/server/ui/layered_painter.h"
#include "apps/server/ui/text_measurer.h"

namespace kestrune::server {

// Measures text and draws it with its top-left corner at (x, y) of the image.
class TextRenderer : public TextMeasurer {
public:
  virtual std::int32_t draw(PixelView pixels, const UiFont& font, Colorref colour, std::int32_t x,
                            std::int32_t y, std::string_view text) const = 0;
};

class PixelCanvas final : public Canvas {
public:
  PixelCanvas(PixelView pixels, std::int32_t origin, const TextRenderer& text)
      : pixels_(pixels), origin_(origin), text_(text) {}

  void fill_rect(const Rect& rect, Colorref colour) override;
  void fill_round_rect(const Rect& rect, std::int32_t ellipse, Colorref colour) override;
  std::int32_t draw_text(const UiFont& font, Colorref colour, std::int32_t x, std::int32_t y,
                         std::string_view text) override;

private:
  PixelView pixels_;
  std::int32_t origin_;
  const TextRenderer& text_;
};

// Blends an opaque colour over one premultiplied pixel with coverage 0-255.
void blend_pixel(std::uint8_t* pixel, Colorref colour, std::uint8_t coverage);

} // namespace kestrune::server
