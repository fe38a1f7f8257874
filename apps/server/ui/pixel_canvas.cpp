/*
 * Fills shapes and blends colours directly in the image's bytes. Callers give panel coordinates;
 * each drawing method adds the origin, and the fills also cut their rectangle to the image, so
 * their loops write only inside it. Text is passed on to the renderer with the shifted position.
 */
#include "apps/server/ui/pixel_canvas.h"

#include <algorithm>

namespace kestrune::server {
namespace {

// The rectangle moved to image coordinates and cut to the image.
Rect clipped(const Rect& rect, std::int32_t origin, const PixelView& pixels) {
  // The sum is made in 64 bits so that extreme coordinates cannot wrap. With an origin of 10, a
  // left edge of -20 becomes -10, is held at -1 and then cut to 0.
  const auto move = [origin](std::int32_t v) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{v} + origin, -1, std::int64_t{1} << 30));
  };
  return Rect{std::max(move(rect.left), 0), std::max(move(rect.top), 0),
              std::min(move(rect.right), pixels.width), std::min(move(rect.bottom), pixels.height)};
}

void put(std::uint8_t* p, Colorref colour) {
  p[0] = blue_of(colour);
  p[1] = green_of(colour);
  p[2] = red_of(colour);
  p[3] = 255;
}

} // namespace

void blend_pixel(std::uint8_t* pixel, Colorref colour, std::uint8_t coverage) {
  if (coverage == 0) {
    return;
  }
  const unsigned a = coverage;
  const unsigned keep = 255 - a;
  const auto mix = [&](std::uint8_t source, std::uint8_t target) {
    // Adding 127 rounds to the nearest value: source 200 over target 100 at coverage 128 is 38427
    // / 255, stored as 150.
    return static_cast<std::uint8_t>((source * a + target * keep + 127) / 255);
  };
  pixel[0] = mix(blue_of(colour), pixel[0]);
  pixel[1] = mix(green_of(colour), pixel[1]);
  pixel[2] = mix(red_of(colour), pixel[2]);
  pixel[3] = static_cast<std::uint8_t>((255 * a + pixel[3] * keep + 127) / 255);
}

void PixelCanvas::fill_rect(const Rect& rect, Colorref colour) {
  const Rect r = clipped(rect, origin_, pixels_);
  for (std::int32_t y = r.top; y < r.bottom; ++y) {
    for (std::int32_t x = r.left; x < r.right; ++x) {
      put(pixels_.pixel(x, y), colour);
    }
  }
}

void PixelCanvas::fill_round_rect(const Rect& rect, std::int32_t ellipse, Colorref colour) {
  const Rect r = clipped(rect, origin_, pixels_);
  // Corners are quarter ellipses of the given width and height, centred `radius` inside.
  const double radius = std::max(ellipse, 1) / 2.0;
  // The corners are placed from the uncut edges, so clipping does not move them. With edges at 0
  // and an ellipse of 10, pixel (0, 0) has dx = dy = 4.5 and stays out (40.5 > 25), while (1, 1)
  // has 3.5 and is filled (24.5).
  const double left = std::int64_t{rect.left} + origin_;
  const double top = std::int64_t{rect.top} + origin_;
  const double right = std::int64_t{rect.right} + origin_;
  const double bottom = std::int64_t{rect.bottom} + origin_;
  for (std::int32_t y = r.top; y < r.bottom; ++y) {
    const double cy = y + 0.5;
    const double dy = std::max({top + radius - cy, cy - (bottom - radius), 0.0});
    for (std::int32_t x = r.left; x < r.right; ++x) {
      const double cx = x + 0.5;
      const double dx = std::max({left + radius - cx, cx - (right - radius), 0.0});
      if (dx * dx + dy * dy <= radius * radius) {
        put(pixels_.pixel(x, y), colour);
      }
    }
  }
}

std::int32_t PixelCanvas::draw_text(const UiFont& font, Colorref colour, std::int32_t x,
                                    std::int32_t y, std::string_view text) {
  return text_.draw(pixels_, font, colour, x + origin_, y + origin_, text);
}

} // namespace kestrune::server
