// The window image kept from paint to paint: when a paint reuses it and when it is replaced, a
// failed creation, and that a smaller paint into a reused image comes out exactly as it would in
// a fresh one.
#include "apps/server/ui/kept_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apps/server/ui/pixel_canvas.h"
#include "tests/server/ui/ui_fakes.h"

namespace kestrune::server::kept_surface_test {

struct Size {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// An image that only knows its size, counting how many are alive.
struct SizedSurface {
  SizedSurface(Size size, int& alive) : size(size), alive(alive) { ++alive; }
  ~SizedSurface() { --alive; }
  PixelView view() const { return PixelView(nullptr, size.width, size.height); }
  Size size;
  int& alive;
};

TEST(KeptSurface, AFittingPaintReusesTheImageAnyOtherReplacesIt) {
  int alive = 0;
  std::vector<Size> made;
  const auto make =
      [&](std::int32_t width,
          std::int32_t height) -> std::expected<std::unique_ptr<SizedSurface>, WindowsError> {
    // The image that no longer fits is gone before its successor is made.
    EXPECT_EQ(alive, 0);
    made.push_back(Size{width, height});
    return std::make_unique<SizedSurface>(Size{width, height}, alive);
  };
  KeptSurface<SizedSurface> kept;
  const struct {
    const char* paint;
    Size size;
    bool makes;
    Size kept;
  } table[] = {
      {"the first paint", {300, 200}, true, {300, 200}},
      {"the same size", {300, 200}, false, {300, 200}},
      {"narrower and lower", {250, 150}, false, {300, 200}},
      {"one pixel in each direction", {1, 1}, false, {300, 200}},
      {"wider though lower", {301, 100}, true, {301, 100}},
      {"higher though narrower", {200, 101}, true, {200, 101}},
      {"the same again", {200, 101}, false, {200, 101}},
  };
  for (const auto& row : table) {
    const std::size_t before = made.size();
    auto surface = kept.for_paint(row.size.width, row.size.height, make);
    ASSERT_TRUE(surface) << row.paint;
    EXPECT_EQ(*surface, kept.get()) << row.paint;
    EXPECT_EQ(made.size() - before, row.makes ? 1u : 0u) << row.paint;
    EXPECT_EQ((*surface)->size, row.kept) << row.paint;
    EXPECT_EQ(alive, 1) << row.paint;
  }
  // An empty paint is refused and leaves the image kept.
  for (const Size empty : {Size{0, 10}, Size{10, 0}, Size{-1, -1}}) {
    const auto refused = kept.for_paint(empty.width, empty.height, make);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, kEInvalidArg);
    EXPECT_FALSE(kept.fits(empty.width, empty.height));
  }
  EXPECT_EQ(made.size(), 3u);
  ASSERT_NE(kept.get(), nullptr);
  kept.reset();
  EXPECT_EQ(alive, 0);
}

TEST(KeptSurface, AFailedCreationIsReportedAndKeepsNothing) {
  int alive = 0;
  bool fail = false;
  const auto make =
      [&](std::int32_t width,
          std::int32_t height) -> std::expected<std::unique_ptr<SizedSurface>, WindowsError> {
    if (fail) {
      return std::unexpected(e_out_of_memory());
    }
    return std::make_unique<SizedSurface>(Size{width, height}, alive);
  };
  KeptSurface<SizedSurface> kept;
  ASSERT_TRUE(kept.for_paint(100, 50, make));
  fail = true;
  EXPECT_TRUE(kept.for_paint(80, 40, make)); // reused: nothing is made
  const auto failed = kept.for_paint(120, 40, make);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, kEOutOfMemory);
  EXPECT_EQ(kept.get(), nullptr);
  EXPECT_EQ(alive, 0);
  // Even a paint the lost image would have taken needs a new one now.
  EXPECT_FALSE(kept.for_paint(80, 40, make));
  fail = false;
  ASSERT_TRUE(kept.for_paint(80, 40, make));
  EXPECT_EQ(kept.get()->size, (Size{80, 40}));
}

// Text as GDI leaves it: a block of the colour at alpha 0, six pixels a byte wide, ten high.
class BlockText final : public TextRenderer {
public:
  TextSize measure(const UiFont&, std::string_view text) const override {
    return TextSize{static_cast<std::int32_t>(text.size()) * 6, 10};
  }
  std::optional<InkBox> ink(const UiFont&, std::string_view text) const override {
    return InkBox{0, 0, static_cast<std::int32_t>(text.size()) * 6, 10};
  }
  std::int32_t draw(PixelView pixels, const UiFont&, Colorref colour, std::int32_t x,
                    std::int32_t y, std::string_view text) const override {
    const std::int32_t width = measure(UiFont{}, text).width;
    for (std::int32_t row = std::max(y, 0); row < std::min(y + 10, pixels.height); ++row) {
      for (std::int32_t column = std::max(x, 0); column < std::min(x + width, pixels.width);
           ++column) {
        std::uint8_t* p = pixels.pixel(column, row);
        p[0] = blue_of(colour);
        p[1] = green_of(colour);
        p[2] = red_of(colour);
        p[3] = 0;
      }
    }
    return width;
  }
};

LayeredPaint paint_of(std::int32_t content_width, std::int32_t content_height,
                      Colorref background) {
  return LayeredPaint{.content_width = content_width,
                      .content_height = content_height,
                      .window_x = 10,
                      .window_y = 20,
                      .window_width = content_width + 32,
                      .window_height = content_height + 32,
                      .margin = 16,
                      .background = background,
                      .corner_radius = 8};
}

void paint_into(PixelView pixels, const LayeredPaint& paint, const ContentPainter& painter) {
  const BlockText text;
  PixelCanvas canvas(pixels, paint.margin, text);
  ASSERT_TRUE(paint_layered_pixels(pixels, canvas, paint, painter));
}

TEST(KeptSurface, NothingOfALargerPaintShowsInTheNextOne) {
  // A long dark list with text over every row, then a short light one with a pill and a word.
  const LayeredPaint long_list = paint_of(420, 300, rgb(0x20, 0x20, 0x20));
  const ContentPainter paint_long = [](Canvas& canvas, const Rect& content) {
    canvas.fill_rect(content, rgb(0x30, 0x30, 0x60));
    for (std::int32_t y = 0; y < content.bottom; y += 12) {
      canvas.draw_text(UiFont{}, rgb(0xFF, 0x00, 0x00), -20, y, std::string(80, 'x'));
    }
  };
  const LayeredPaint short_list = paint_of(200, 40, rgb(0xF8, 0xF8, 0xF8));
  const ContentPainter paint_short = [](Canvas& canvas, const Rect&) {
    canvas.fill_round_rect(Rect{4, 4, 80, 36}, 8, rgb(0xCF, 0xE4, 0xF9));
    canvas.draw_text(UiFont{}, rgb(0x1D, 0x1D, 0x1F), 10, 15, "nihao");
  };

  KeptSurface<PixelSurface> kept;
  auto surface = kept.for_paint(long_list.window_width, long_list.window_height, new_pixel_surface);
  ASSERT_TRUE(surface);
  PixelSurface* const first = *surface;
  paint_into(first->view(), long_list, paint_long);
  surface = kept.for_paint(short_list.window_width, short_list.window_height, new_pixel_surface);
  ASSERT_TRUE(surface);
  ASSERT_EQ(*surface, first);
  const PixelView reused =
      first->view().top_left(short_list.window_width, short_list.window_height);
  EXPECT_EQ(reused.stride, long_list.window_width);
  paint_into(reused, short_list, paint_short);

  auto fresh = PixelSurface::create(short_list.window_width, short_list.window_height);
  ASSERT_TRUE(fresh);
  paint_into(fresh->view(), short_list, paint_short);
  std::int32_t differing = 0;
  for (std::int32_t y = 0; y < reused.height; ++y) {
    for (std::int32_t x = 0; x < reused.width; ++x) {
      const std::uint8_t* a = reused.pixel(x, y);
      const std::uint8_t* b = fresh->view().pixel(x, y);
      differing += std::equal(a, a + 4, b) ? 0 : 1;
    }
  }
  EXPECT_EQ(differing, 0);
  // The short paint's own marks are there: the pill, the word, a clear window corner.
  const std::uint8_t* pill = reused.pixel(16 + 5, 16 + 5);
  EXPECT_EQ(pill[0], 0xF9);
  EXPECT_EQ(pill[3], 255);
  EXPECT_EQ(reused.pixel(16 + 12, 16 + 17)[0], 0x1F);
  EXPECT_EQ(reused.pixel(0, 0)[3], 0);
}

} // namespace kestrune::server::kept_surface_test
