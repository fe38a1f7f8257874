// The pixel half of the layered windows: both windows are one per-pixel-alpha image, a panel
// with rounded corners in the background colour inside a soft shadow that is heavier below the
// panel than above it, with the content painted on the panel. The pixels are 32-bit
// premultiplied blue, green, red, alpha, rows from the top: a DIB section on Windows, a
// PixelSurface on Linux.
//
//   auto surface = PixelSurface::create(paint.window_width, paint.window_height);
//   paint_layered_pixels(surface->view(), canvas, paint, painter);   // then show the pixels
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "apps/server/ui/canvas.h"
#include "apps/server/ui/ui_style.h"
#include "apps/server/ui/windows_error.h"

namespace kestrune::server {

// Pixels owned elsewhere: width × height pixels of 4 bytes, row after row from the top, each
// row `stride` pixels after the one above (the width, or more for the top-left part of a larger
// image).
struct PixelView {
  std::uint8_t* data = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;

  PixelView() = default;
  PixelView(std::uint8_t* data, std::int32_t width, std::int32_t height)
      : PixelView(data, width, height, width) {}
  PixelView(std::uint8_t* data, std::int32_t width, std::int32_t height, std::int32_t stride)
      : data(data), width(width), height(height), stride(stride) {}

  std::uint8_t* pixel(std::int32_t x, std::int32_t y) const {
    return data + (static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
                   static_cast<std::size_t>(x)) *
                      4;
  }
  // The top-left `part_width` × `part_height` pixels, which must lie inside.
  PixelView top_left(std::int32_t part_width, std::int32_t part_height) const {
    return PixelView(data, part_width, part_height, stride);
  }
};

// The largest image the windows make, in bytes: what a DIB section's size can hold.
inline constexpr std::uint64_t kMaxSurfaceBytes = 0x7FFFFFFF;

// width × height × 4, or none when either side is below 1 or the bytes would exceed
// kMaxSurfaceBytes.
std::optional<std::size_t> surface_byte_size(std::int32_t width, std::int32_t height);

// An owned, zeroed image.
class PixelSurface {
public:
  // E_INVALIDARG for a side below 1; E_OUTOFMEMORY, before anything is allocated, for an
  // image too large for its size in bytes.
  static std::expected<PixelSurface, WindowsError> create(std::int32_t width, std::int32_t height);

  PixelView view() { return PixelView(bytes_.data(), width_, height_); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }

private:
  PixelSurface(std::int32_t width, std::int32_t height, std::size_t size)
      : bytes_(size, 0), width_(width), height_(height) {}
  std::vector<std::uint8_t> bytes_;
  std::int32_t width_;
  std::int32_t height_;
};

// PixelSurface::create with the image on the heap, as a KeptSurface makes its images.
std::expected<std::unique_ptr<PixelSurface>, WindowsError> new_pixel_surface(std::int32_t width,
                                                                             std::int32_t height);

// One paint of a layered window: the panel size, where the window goes and how large it is
// (the panel plus `margin` on each side), the shadow band, the panel colour and its rounding.
struct LayeredPaint {
  std::int32_t content_width = 0;
  std::int32_t content_height = 0;
  std::int32_t window_x = 0;
  std::int32_t window_y = 0;
  std::int32_t window_width = 0;
  std::int32_t window_height = 0;
  std::int32_t margin = 0;
  Colorref background = 0;
  std::int32_t corner_radius = 0;

  friend bool operator==(const LayeredPaint&, const LayeredPaint&) = default;
};

// Draws the content through a canvas whose origin is the panel's top-left corner.
using ContentPainter = std::function<void(Canvas& canvas, const Rect& content)>;

// E_INVALIDARG when the window is less than one pixel wide or high.
std::expected<void, WindowsError> check_layered_paint(const LayeredPaint& paint);

// True for the pixel (x, y) of the window image that lies on the rounded panel.
bool on_panel(const LayeredPaint& paint, std::int32_t x, std::int32_t y);

// The panel in the background colour at alpha 255, and the shadow (black, premultiplied)
// around it; every pixel of `pixels` is written, which is what clears a kept image of its
// previous paint.
void render_panel_and_shadow(PixelView pixels, const LayeredPaint& paint);

// Sets every panel pixel's alpha back to 255, whatever the content painter left there (GDI
// text clears it).
void repair_panel_alpha(PixelView pixels, const LayeredPaint& paint);

// The whole image: panel and shadow, the content through `canvas` (which must draw into
// `pixels` with its origin at (margin, margin)), the alpha repair. `pixels` must be the
// window's size.
std::expected<void, WindowsError> paint_layered_pixels(PixelView pixels, Canvas& canvas,
                                                       const LayeredPaint& paint,
                                                       const ContentPainter& painter);

} // namespace kestrune::server
