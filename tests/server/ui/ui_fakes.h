// Test stand-ins for the three seams of the window core: a measurer with fixed metrics, a
// canvas that records what it is asked to draw, and a display environment with monitors, DPI
// and theme chosen by the test.
//
// Fixed metrics: an ASCII character is half the font's pixel height wide, any other character
// the full height; every text is height + height / 4 high (the small font at 96 DPI: 12 and 15).
// Ink: commas and full stops (half or full width) cover the rows from 3/4 of the height to
// 9/8 of it, about the baseline, and the columns from 1/8 to 3/8 of their width, towards the
// left; any other character the rows from 1/8 to the height and all but an eighth of its width
// on each side.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/server/ui/canvas.h"
#include "apps/server/ui/display_environment.h"
#include "apps/server/ui/text_measurer.h"
#include "kestrune/base/text.h"

namespace kestrune::server::ui_fakes {

class FixedMeasurer final : public TextMeasurer {
public:
  TextSize measure(const UiFont& font, std::string_view text) const override {
    std::int32_t width = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
      const char32_t c = base::next_code_point(text, pos);
      width += c < 0x80 ? font.pixel_height / 2 : font.pixel_height;
    }
    return TextSize{width, font.pixel_height + font.pixel_height / 4};
  }
  std::optional<InkBox> ink(const UiFont& font, std::string_view text) const override {
    const std::int32_t h = font.pixel_height;
    std::optional<InkBox> box;
    std::int32_t pen = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
      const char32_t c = base::next_code_point(text, pos);
      const std::int32_t w = c < 0x80 ? h / 2 : h;
      const bool mark = c == U',' || c == U'.' || c == U'\uFF0C' || c == U'\u3002';
      const InkBox one = mark ? InkBox{pen + w / 8, h * 3 / 4, pen + w * 3 / 8, h + h / 8}
                              : InkBox{pen + w / 8, h / 8, pen + w - w / 8, h};
      box = box ? InkBox{std::min(box->left, one.left), std::min(box->top, one.top),
                         std::max(box->right, one.right), std::max(box->bottom, one.bottom)}
                : one;
      pen += w;
    }
    return box;
  }
};

struct FilledRect {
  Rect rect;
  Colorref colour = 0;
  friend bool operator==(const FilledRect&, const FilledRect&) = default;
};
struct FilledRoundRect {
  Rect rect;
  std::int32_t ellipse = 0;
  Colorref colour = 0;
  friend bool operator==(const FilledRoundRect&, const FilledRoundRect&) = default;
};
struct DrawnText {
  FontRole role = FontRole::Text;
  Colorref colour = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::string text;
  friend bool operator==(const DrawnText&, const DrawnText&) = default;
};
// Each kind of drawing in its own list, in the order drawn.
class RecordingCanvas final : public Canvas {
public:
  void fill_rect(const Rect& rect, Colorref colour) override {
    rects.push_back(FilledRect{rect, colour});
  }
  void fill_round_rect(const Rect& rect, std::int32_t ellipse, Colorref colour) override {
    round_rects.push_back(FilledRoundRect{rect, ellipse, colour});
  }
  std::int32_t draw_text(const UiFont& font, Colorref colour, std::int32_t x, std::int32_t y,
                         std::string_view text) override {
    texts.push_back(DrawnText{font.role, colour, x, y, std::string(text)});
    return measurer.measure(font, text).width;
  }

  // The first text drawn with these characters.
  std::optional<DrawnText> text(std::string_view wanted) const {
    for (const DrawnText& drawn : texts) {
      if (drawn.text == wanted) {
        return drawn;
      }
    }
    return std::nullopt;
  }
  void clear() {
    rects.clear();
    round_rects.clear();
    texts.clear();
  }

  std::vector<FilledRect> rects;
  std::vector<FilledRoundRect> round_rects;
  std::vector<DrawnText> texts;
  FixedMeasurer measurer;
};

// Monitors by work area; the nearest one is the one at the smallest distance from the point
// (0 inside), the first of equals winning.
class FakeDisplay final : public DisplayEnvironment {
public:
  std::optional<ScreenRect> work_area_near(ScreenPoint point) const override {
    if (monitors_unreadable || monitors.empty()) {
      return std::nullopt;
    }
    const ScreenRect* best = nullptr;
    std::int64_t best_distance = 0;
    for (const ScreenRect& area : monitors) {
      const std::int64_t dx = gap(point.x, area.left, area.right);
      const std::int64_t dy = gap(point.y, area.top, area.bottom);
      const std::int64_t distance = dx * dx + dy * dy;
      if (best == nullptr || distance < best_distance) {
        best = &area;
        best_distance = distance;
      }
    }
    return *best;
  }
  std::optional<ScreenRect> primary_work_area() const override {
    if (monitors_unreadable || monitors.empty()) {
      return std::nullopt;
    }
    return monitors.front();
  }
  std::uint32_t system_dpi() const override { return system; }
  std::uint32_t window_dpi(WindowId window) const override {
    const auto found = windows.find(window);
    return found == windows.end() ? 0 : found->second;
  }
  std::optional<std::uint32_t> apps_use_light_theme() const override { return light_theme; }

  std::vector<ScreenRect> monitors{ScreenRect{0, 0, 1920, 1040}}; // the first is the primary
  bool monitors_unreadable = false;
  std::uint32_t system = 96;
  std::map<WindowId, std::uint32_t> windows;
  std::optional<std::uint32_t> light_theme = 1;

private:
  static std::int64_t gap(std::int64_t v, std::int64_t low, std::int64_t high) {
    if (v < low) {
      return low - v;
    }
    if (v >= high) {
      return v - high + 1;
    }
    return 0;
  }
};

} // namespace kestrune::server::ui_fakes
