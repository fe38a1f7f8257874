// The layered image: the rounded panel, the shadow's alphas at the sample pixels, the alpha
// repair after text, and the requests that are refused.
#include "apps/server/ui/layered_painter.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/server/ui/ui_fakes.h"

namespace kestrune::server::layered_painter_test {

// A 200 × 80 panel with a 16-pixel shadow band and a radius of 8.
LayeredPaint sample_paint() {
  // The window is the content plus the margin on both sides: 200 + 2 * 16 = 232 and 80 + 2 * 16 =
  // 112. The panel therefore covers window columns 16 to 215 and rows 16 to 95, and the sample
  // pixels in the tests rest on these numbers.
  return LayeredPaint{.content_width = 200,
                      .content_height = 80,
                      .window_x = 100,
                      .window_y = 50,
                      .window_width = 232,
                      .window_height = 112,
                      .margin = 16,
                      .background = rgb(0xF8, 0xF8, 0xF8),
                      .corner_radius = 8};
}

// A canvas on the pixels that writes its text the way GDI does: colour bytes with alpha 0.
class AlphaClearingCanvas final : public Canvas {
public:
  // The origin turns panel coordinates into window pixels, so a test passes the paint's margin.
  // The canvas draws into the surface behind the view, which has to outlive it.
  AlphaClearingCanvas(PixelView pixels, std::int32_t origin) : pixels_(pixels), origin_(origin) {}
  void fill_rect(const Rect&, Colorref) override {}
  void fill_round_rect(const Rect&, std::int32_t, Colorref) override {}
  std::int32_t draw_text(const UiFont&, Colorref, std::int32_t x, std::int32_t y,
                         std::string_view text) override {
    // Six columns per byte, not per character: "abc" covers 18 columns and 10 rows. Nothing is
    // clipped, so the text must lie within the surface.
    const auto width = static_cast<std::int32_t>(text.size()) * 6;
    for (std::int32_t row = y; row < y + 10; ++row) {
      for (std::int32_t column = x; column < x + width; ++column) {
        std::uint8_t* p = pixels_.pixel(column + origin_, row + origin_);
        p[0] = p[1] = p[2] = 0x20;
        p[3] = 0;
      }
    }
    return width;
  }
  bool flushed = false;
  // Records that a flush happened, not when it came relative to the other steps.
  void flush() override { flushed = true; }

private:
  PixelView pixels_;
  std::int32_t origin_;
};

std::uint8_t alpha_at(const PixelSurface& surface, std::int32_t x, std::int32_t y) {
  // Rows are packed without padding and alpha is the fourth byte: (116, 96) in a 232-pixel row is
  // byte (96 * 232 + 116) * 4 + 3 = 89555.
  return surface.bytes()[(static_cast<std::size_t>(y) * surface.width() + x) * 4 + 3];
}

TEST(LayeredPainterShadow, SampleAlphasOfTheSoftShadow) {
  const LayeredPaint paint = sample_paint();
  auto surface = PixelSurface::create(paint.window_width, paint.window_height);
  ASSERT_TRUE(surface);
  render_panel_and_shadow(surface->view(), paint);

  // Column 116 and row 56 run through the panel's middle. The shadow is the same on the left and
  // right, but stronger below (77) than above (16), so swapping the vertical direction fails here.
  const struct {
    const char* where;
    std::int32_t x, y;
    std::uint8_t alpha;
  } table[] = {
      {"first row below the middle", 116, 96, 77},
      {"eighth row below", 116, 103, 23},
      {"sixteenth row below", 116, 111, 0},
      {"first row above", 116, 15, 16},
      {"first column left of the middle", 15, 56, 47},
      {"first column right", 216, 56, 47},
      {"panel rectangle's corner", 16, 16, 35},
      {"window corner", 0, 0, 0},
      {"inside the panel", 116, 56, 255},
      {"panel's bottom row", 116, 95, 255},
  };
  for (const auto& row : table) {
    EXPECT_EQ(alpha_at(*surface, row.x, row.y), row.alpha) << row.where;
  }
  // The panel's pixels carry the background colour; the shadow's are black.
  const std::uint8_t* inside = surface->view().pixel(116, 56);
  EXPECT_EQ(inside[0], 0xF8);
  EXPECT_EQ(inside[2], 0xF8);
  const std::uint8_t* shadow = surface->view().pixel(116, 96);
  EXPECT_EQ(shadow[0] | shadow[1] | shadow[2], 0);
}

TEST(LayeredPainterShadow, CornerCurveOutsideTheRadiusIsShadow) {
  const LayeredPaint paint = sample_paint();
  EXPECT_FALSE(on_panel(paint, 16, 16)); // the rectangle's corner, cut by the rounding
  // The corner's circle is centred at (24, 24). This pixel is 7 away on both axes, about 9.9,
  // beyond the radius of 8; (19, 19) is 5 away on both, about 7.1, and inside.
  EXPECT_FALSE(on_panel(paint, 17, 17));
  EXPECT_TRUE(on_panel(paint, 19, 19));
  EXPECT_TRUE(on_panel(paint, 24, 16)); // where the straight top edge begins
  EXPECT_FALSE(on_panel(paint, 15, 56));
  EXPECT_TRUE(on_panel(paint, 16, 56));
}

TEST(LayeredPainterRepair, TextOnThePanelStaysOpaque) {
  const LayeredPaint paint = sample_paint();
  auto surface = PixelSurface::create(paint.window_width, paint.window_height);
  ASSERT_TRUE(surface);
  AlphaClearingCanvas canvas(surface->view(), paint.margin);
  Rect seen;
  ASSERT_TRUE(
      paint_layered_pixels(surface->view(), canvas, paint, [&](Canvas& c, const Rect& content) {
        seen = content;
        c.draw_text(UiFont{}, 0, 10, 10, "abc");
      }));
  // The callback gets the content in panel coordinates, starting at 0 and not at the margin; the
  // canvas adds the margin itself.
  EXPECT_EQ(seen, (Rect{0, 0, 200, 80}));
  EXPECT_TRUE(canvas.flushed);
  // Text at (10, 10) starts at window pixel (26, 26) and reaches column 43 and row 35, so (28, 28)
  // is inside it.
  const std::uint8_t* text = surface->view().pixel(16 + 12, 16 + 12);
  // The text's colour has to survive: the repair restores alpha without painting the panel over
  // the glyphs.
  EXPECT_EQ(text[0], 0x20);
  EXPECT_EQ(text[3], 255);
  // The repair must stop at the panel, since an opaque alpha everywhere would turn the shadow into
  // a solid frame.
  EXPECT_EQ(alpha_at(*surface, 116, 96), 77);
}

TEST(LayeredPainterShadow, ZeroMarginFillsTheWindowWithThePanel) {
  LayeredPaint paint = sample_paint();
  paint.margin = 0;
  paint.window_width = 200;
  paint.window_height = 80;
  paint.corner_radius = 0;
  auto surface = PixelSurface::create(200, 80);
  ASSERT_TRUE(surface);
  render_panel_and_shadow(surface->view(), paint);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{199, 79}, std::pair{100, 40}}) {
    EXPECT_EQ(alpha_at(*surface, x, y), 255) << x << "," << y;
  }
  // With a rounding the cut corners are shadow, and the shadow formula stays defined.
  paint.corner_radius = 8;
  // The same surface is used again, and its corner was just 255, so rendering has to overwrite old
  // pixels, including those that end up clear.
  render_panel_and_shadow(surface->view(), paint);
  EXPECT_EQ(alpha_at(*surface, 0, 0), 0);
}

TEST(LayeredPainterRequests, EmptyWindowsAndOversizedSurfacesAreRefused) {
  LayeredPaint paint = sample_paint();
  paint.window_width = 0;
  bool painted = false;
  ui_fakes::RecordingCanvas canvas;
  // Nonzero bytes, so that a refused request that still touched the alpha would show.
  std::uint8_t pixel[4] = {1, 2, 3, 4};
  const auto refused = paint_layered_pixels(PixelView{pixel, 1, 1}, canvas, paint,
                                            [&](Canvas&, const Rect&) { painted = true; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, kEInvalidArg);
  EXPECT_FALSE(painted);
  EXPECT_EQ(pixel[3], 4);

  // The limit lies between two neighbouring heights: 16384 * 32767 * 4 is 65536 bytes short of
  // 2^31 and accepted, while one more row reaches 2^31 exactly and is refused.
  const struct {
    std::int32_t width, height;
    std::optional<std::size_t> bytes;
  } sizes[] = {
      {232, 112, 232u * 112u * 4u},
      {0, 10, std::nullopt},
      {-5, 10, std::nullopt},
      {16384, 32767, std::size_t{16384} * 32767 * 4}, // just below 2^31 bytes
      {16384, 32768, std::nullopt},
      {0x7FFFFFFF, 0x7FFFFFFF, std::nullopt}, // 2^64 bytes would wrap
  };
  for (const auto& row : sizes) {
    EXPECT_EQ(surface_byte_size(row.width, row.height), row.bytes)
        << row.width << "x" << row.height;
  }
  const auto huge = PixelSurface::create(0x7FFFFFFF, 0x7FFFFFFF);
  ASSERT_FALSE(huge);
  // The size function answers nullopt for both kinds of bad size; creation tells them apart, as
  // out of memory for too large and invalid argument for empty.
  EXPECT_EQ(huge.error().code, kEOutOfMemory);
  EXPECT_EQ(PixelSurface::create(0, 1).error().code, kEInvalidArg);
}

} // namespace kestrune::server::layered_painter_test
