/*
 * Computes a layered window's image pixel by pixel from the geometry of the rounded panel. One
 * signed distance decides whether a pixel is panel or shadow, and drawing, alpha repair and the
 * on_panel query share that test, so they agree on the outline. A paint lays down panel and
 * shadow, runs the content painter through the canvas, flushes it and then restores the panel's
 * alpha. The size functions turn bad or oversized dimensions into errors before memory is
 * allocated.
 */
#include "apps/server/ui/layered_painter.h"

#include <algorithm>
#include <cmath>

namespace kestrune::server {
namespace {

// The panel's geometry in window coordinates, with pixel centres at (column + 0.5, row + 0.5).
struct PanelGeometry {
  double margin;
  double radius;
  double right;
  double bottom;
  double cx;
  double cy;
  double half_width;
  double half_height;

  explicit PanelGeometry(const LayeredPaint& paint)
      : margin(paint.margin), radius(paint.corner_radius),
        right(static_cast<double>(paint.margin) + paint.content_width),
        bottom(static_cast<double>(paint.margin) + paint.content_height),
        cx((paint.content_width + 2.0 * paint.margin) * 0.5),
        cy((paint.content_height + 2.0 * paint.margin) * 0.5),
        half_width(paint.content_width * 0.5), half_height(paint.content_height * 0.5) {}

  // Signed distance from the pixel centre to the rounded panel; 0 or less on the panel.
  double distance(double x, double y) const {
    // With a margin of 10, a 100 × 40 panel and radius 8, the centre is (60, 30). At (60.5, 30.5)
    // qx is -41.5 and qy -11.5, giving -19.5, the way to the bottom edge. At (10.5, 10.5) both are
    // 7.5, giving about 2.6, so the corner's rounding leaves that pixel out.
    const double qx = std::abs(x - cx) - half_width + radius;
    const double qy = std::abs(y - cy) - half_height + radius;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) -
           radius;
  }

  // The alpha fades with the square of the distance `d`, reaching 0 at `margin` pixels from the
  // panel. With a margin of 10 and d = 5, fade² is 0.25: straight below the panel the weight is 65
  // and the alpha 20 after truncation, straight above the weight is 0 and the alpha 4.
  std::uint8_t shadow_alpha(double x, double y, double d) const {
    const double fade = std::max(0.0, 1.0 - d / std::max(margin, 1.0));
    // The offset from the nearest point of the panel's square-cornered rectangle. It is zero for
    // pixels that only the rounding cuts off, which then take the middle weight.
    const double ex = x - std::clamp(x, margin, std::max(margin, right));
    const double ey = y - std::clamp(y, margin, std::max(margin, bottom));
    const double j = std::hypot(ex, ey);
    // Heavier below the panel (ey > 0) than above it.
    const double weight = j > 0 ? (ey / j + 1.0) * 0.5 * 65.0 : 32.5;
    const double alpha = fade * fade * 18.0 + fade * fade * weight;
    return static_cast<std::uint8_t>(std::clamp(alpha, 0.0, 255.0));
  }
};

double centre(std::int32_t index) {
  return static_cast<double>(index) + 0.5;
}

} // namespace

std::optional<std::size_t> surface_byte_size(std::int32_t width, std::int32_t height) {
  if (width < 1 || height < 1) {
    return std::nullopt;
  }
  const std::uint64_t row = static_cast<std::uint64_t>(width) * 4;
  // Both factors are below 2^33, so the product cannot wrap.
  const std::uint64_t bytes = row * static_cast<std::uint64_t>(height);
  // 23170 × 23170 pixels take 2147395600 bytes and pass; 23171 × 23171 would take 2147580964 and
  // do not.
  if (bytes > kMaxSurfaceBytes) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(bytes);
}

std::expected<PixelSurface, WindowsError> PixelSurface::create(std::int32_t width,
                                                               std::int32_t height) {
  // Checked first because surface_byte_size gives none for both causes, and a bad side must not be
  // reported as out of memory.
  if (width < 1 || height < 1) {
    return std::unexpected(e_invalid_arg());
  }
  const std::optional<std::size_t> size = surface_byte_size(width, height);
  if (!size) {
    return std::unexpected(e_out_of_memory());
  }
  return PixelSurface(width, height, *size);
}

std::expected<std::unique_ptr<PixelSurface>, WindowsError> new_pixel_surface(std::int32_t width,
                                                                             std::int32_t height) {
  auto made = PixelSurface::create(width, height);
  if (!made) {
    return std::unexpected(std::move(made.error()));
  }
  return std::make_unique<PixelSurface>(std::move(*made));
}

std::expected<void, WindowsError> check_layered_paint(const LayeredPaint& paint) {
  if (paint.window_width < 1 || paint.window_height < 1) {
    return std::unexpected(e_invalid_arg());
  }
  return {};
}

bool on_panel(const LayeredPaint& paint, std::int32_t x, std::int32_t y) {
  return PanelGeometry(paint).distance(centre(x), centre(y)) <= 0;
}

void render_panel_and_shadow(PixelView pixels, const LayeredPaint& paint) {
  const PanelGeometry panel(paint);
  for (std::int32_t row = 0; row < pixels.height; ++row) {
    const double y = centre(row);
    for (std::int32_t column = 0; column < pixels.width; ++column) {
      const double x = centre(column);
      const double d = panel.distance(x, y);
      std::uint8_t* p = pixels.pixel(column, row);
      if (d <= 0) {
        p[0] = blue_of(paint.background);
        p[1] = green_of(paint.background);
        p[2] = red_of(paint.background);
        p[3] = 255;
      } else {
        // Black stays zero under premultiplication, whatever the alpha.
        p[0] = p[1] = p[2] = 0;
        p[3] = panel.shadow_alpha(x, y, d);
      }
    }
  }
}

void repair_panel_alpha(PixelView pixels, const LayeredPaint& paint) {
  const PanelGeometry panel(paint);
  for (std::int32_t row = 0; row < pixels.height; ++row) {
    for (std::int32_t column = 0; column < pixels.width; ++column) {
      if (panel.distance(centre(column), centre(row)) <= 0) {
        pixels.pixel(column, row)[3] = 255;
      }
    }
  }
}

std::expected<void, WindowsError> paint_layered_pixels(PixelView pixels, Canvas& canvas,
                                                       const LayeredPaint& paint,
                                                       const ContentPainter& painter) {
  if (auto checked = check_layered_paint(paint); !checked) {
    return checked;
  }
  if (pixels.data == nullptr || pixels.width != paint.window_width ||
      pixels.height != paint.window_height) {
    return std::unexpected(e_invalid_arg());
  }
  render_panel_and_shadow(pixels, paint);
  painter(canvas, Rect{0, 0, paint.content_width, paint.content_height});
  // The repair writes the pixels directly, so drawing still held back by the canvas must land
  // before it.
  canvas.flush();
  repair_panel_alpha(pixels, paint);
  return {};
}

} // namespace kestrune::server
