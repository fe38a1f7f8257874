// The status bar's cells, sizes, painting, default place, clamping, clicks in every cell and
// beside them, drag ends and the remembered position, with the fixed-metric measurer (at 96 DPI
// a Chinese character of the text font is 16 wide, the gear 15, texts 20 high, the gear 18).
#include "apps/server/ui/status_bar_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "apps/server/ui/status_bar_placement.h"
#include "tests/server/ui/ui_fakes.h"

namespace kestrune::server::status_bar_window_test {

using ::testing::ElementsAre;
using ui_fakes::DrawnText;
using ui_fakes::FilledRect;

const UiStyle kStyle = make_ui_style(96, false);
const Palette kLight = light_palette();

StatusView chinese_view(bool full_width = true) {
  return StatusView{.scheme = std::nullopt,
                    .position = std::nullopt,
                    .mode = 0,
                    .full_width = full_width,
                    .theme = platform::ThemeMode::Light};
}

TEST(StatusBarCells, ModePunctuationAndGear) {
  const struct {
    std::optional<std::string> scheme;
    std::uint8_t mode;
    bool full_width;
    std::string mode_text, punctuation;
    Colorref punctuation_colour;
  } table[] = {
      {std::nullopt, 0, true, "中", "，。", kLight.cloud_mark},
      {"小鹤双拼", 0, true, "中 \u00B7 小鹤双拼", "，。", kLight.cloud_mark},
      {"小鹤双拼", 1, false, "英", ",.", kLight.secondary},
      {std::nullopt, 1, true, "英", "，。", kLight.cloud_mark},
  };
  for (const auto& row : table) {
    StatusView view = chinese_view(row.full_width);
    view.scheme = row.scheme;
    view.mode = row.mode;
    // The half-width marks in the larger punctuation font.
    EXPECT_THAT(
        status_cells(view, kStyle),
        ElementsAre(StatusCell{row.mode_text, kStyle.text_font, kLight.cloud_mark, CellKind::Mode},
                    StatusCell{row.punctuation,
                               row.full_width ? kStyle.text_font : kStyle.punctuation_font,
                               row.punctuation_colour, CellKind::Punctuation},
                    StatusCell{"\u2699", kStyle.symbol_font, kLight.secondary, CellKind::Gear}))
        << row.mode_text;
  }
}

TEST(StatusBarLayoutAndPaint, CellsSizedAndCentred) {
  ui_fakes::RecordingCanvas canvas;
  const auto layout =
      layout_status_bar(status_cells(chinese_view(), kStyle), kStyle, canvas.measurer);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->cell_widths, (std::vector<std::int32_t>{32, 48, 31}));
  EXPECT_EQ(layout->width, 111);
  EXPECT_EQ(layout->height, 28);
  EXPECT_THAT(layout->boundaries,
              ElementsAre(CellBoundary{32, CellKind::Mode}, CellBoundary{80, CellKind::Punctuation},
                          CellBoundary{111, CellKind::Gear}));

  paint_status_bar(*layout, kLight.dim, kStyle.inset / 2, canvas);
  EXPECT_THAT(canvas.rects, ElementsAre(FilledRect{Rect{32, 4, 33, 24}, kLight.dim},
                                        FilledRect{Rect{80, 4, 81, 24}, kLight.dim}));
  // The marks' ink (rows 12 to 18 of their line, columns 2 to 22 of its 32) is centred in the
  // panel and in the cell, not their line and box: its middle, 44 + 12, is the cell's, 32 + 24.
  EXPECT_THAT(canvas.texts,
              ElementsAre(DrawnText{FontRole::Text, kLight.cloud_mark, 8, 4, "中"},
                          DrawnText{FontRole::Text, kLight.cloud_mark, 44, -1, "，。"},
                          DrawnText{FontRole::Symbol, kLight.secondary, 88, 5, "\u2699"}));

  // Half width: the larger marks (12 wide each, ink rows 18 to 27, columns 1 to 16), centred
  // the same way, to the half pixel; the bar keeps its height.
  canvas.clear();
  const auto half =
      layout_status_bar(status_cells(chinese_view(false), kStyle), kStyle, canvas.measurer);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->height, 28);
  EXPECT_EQ(half->cell_widths[1], 24 + 16);
  paint_status_bar(*half, kLight.dim, kStyle.inset / 2, canvas);
  EXPECT_EQ(canvas.texts[1], (DrawnText{FontRole::Punctuation, kLight.secondary, 43, -8, ",."}));
}

TEST(StatusBarClicks, EachCellTheShadowBandAndRightOfTheGear) {
  ui_fakes::FakeDisplay display;
  ui_fakes::FixedMeasurer measurer;
  StatusBarState state = new_status_bar_state(display);
  ASSERT_TRUE(plan_status_show(state, chinese_view(), display, 1, measurer));
  ASSERT_EQ(state.margin, 16);

  const struct {
    std::int32_t client_x;
    std::optional<UiEvent> event;
    bool settings;
  } table[] = {
      {0, UiEvent{UiEvent::ToggleMode{}}, false}, // in the shadow band left of the panel
      {16, UiEvent{UiEvent::ToggleMode{}}, false},
      {47, UiEvent{UiEvent::ToggleMode{}}, false},
      {48, UiEvent{UiEvent::TogglePunctuation{}}, false},
      {95, UiEvent{UiEvent::TogglePunctuation{}}, false},
      {96, std::nullopt, true},
      {126, std::nullopt, true},
      {127, std::nullopt, false}, // right of the gear
      {140, std::nullopt, false}, // in the shadow band on the right
  };
  for (const auto& row : table) {
    std::vector<UiEvent> events;
    int settings = 0;
    status_bar_click(
        state, row.client_x, [&](UiEvent e) { events.push_back(e); }, [&] { ++settings; });
    if (row.event) {
      EXPECT_THAT(events, ElementsAre(*row.event)) << row.client_x;
    } else {
      EXPECT_TRUE(events.empty()) << row.client_x;
    }
    EXPECT_EQ(settings, row.settings ? 1 : 0) << row.client_x;
  }
}

TEST(StatusBarPlacement, DefaultCornerAndClampedPositions) {
  const ScreenRect primary{0, 0, 1920, 1040};
  // 24 pixels from the right and bottom edges at 96 DPI.
  EXPECT_EQ(default_status_position(primary, 111, 28, 16), (StatusPosition{1785, 988}));
  EXPECT_EQ(default_status_position(std::nullopt, 111, 28, 16),
            (StatusPosition{std::numeric_limits<std::int32_t>::max() - 135,
                            std::numeric_limits<std::int32_t>::max() - 52}));

  const struct {
    StatusPosition position;
    std::optional<ScreenRect> work;
    StatusPosition placed;
  } table[] = {
      {{500, 500}, primary, {500, 500}},
      {{0, 0}, primary, {16, 16}},
      {{1900, 1030}, primary, {1793, 996}},
      {{-70000, -70000}, primary, {16, 16}},
      {{5000, 500}, ScreenRect{1920, 0, 3840, 1080}, {3713, 500}},
      {{-5, -5}, std::nullopt, {16, 16}},
      // A work area narrower than the bar: at its left edge plus G; its height still fits.
      {{300, 300}, ScreenRect{0, 0, 100, 100}, {16, 56}},
  };
  for (const auto& row : table) {
    EXPECT_EQ(clamp_status_position(row.position, row.work, 111, 28, 16), row.placed)
        << row.position.x << "," << row.position.y;
  }
  EXPECT_EQ(panel_corner(1000, 600, 16), (StatusPosition{1016, 616}));
}

TEST(StatusBarPosition, FirstViewThenClampedThenDragged) {
  ui_fakes::FakeDisplay display;
  display.monitors = {ScreenRect{0, 0, 1920, 1040}, ScreenRect{1920, 0, 3840, 1080}};
  ui_fakes::FixedMeasurer measurer;

  // No position anywhere: the default corner of the primary work area.
  StatusBarState fresh = new_status_bar_state(display);
  const auto plan = plan_status_show(fresh, chinese_view(), display, 1, measurer);
  ASSERT_TRUE(plan);
  EXPECT_EQ(fresh.position, (StatusPosition{1785, 988}));
  EXPECT_EQ(plan->paint.window_x, 1785 - 16);
  EXPECT_EQ(plan->paint.window_y, 988 - 16);
  EXPECT_EQ(plan->paint.window_width, 111 + 32);
  EXPECT_EQ(plan->paint.window_height, 28 + 32);

  // A saved position outside every monitor is pulled onto the nearest one, G inside.
  StatusBarState state = new_status_bar_state(display);
  StatusView view = chinese_view();
  view.position = StatusPosition{9000, 500};
  ASSERT_TRUE(plan_status_show(state, view, display, 1, measurer));
  EXPECT_EQ(state.position, (StatusPosition{3713, 500}));

  // Once the bar has a place, later views do not move it.
  view.position = StatusPosition{100, 100};
  ASSERT_TRUE(plan_status_show(state, view, display, 1, measurer));
  EXPECT_EQ(state.position, (StatusPosition{3713, 500}));
  EXPECT_EQ(state.last_view, view);

  // A drag reports the panel's corner, G right of and below the window's.
  std::vector<UiEvent> events;
  status_bar_moved(state, 1000, 600, [&](UiEvent e) { events.push_back(e); });
  EXPECT_THAT(events, ElementsAre(UiEvent{UiEvent::Moved{1016, 616}}));
  ASSERT_TRUE(plan_status_show(state, view, display, 1, measurer));
  EXPECT_EQ(state.position, (StatusPosition{1016, 616}));

  // A DPI change rebuilds the fonts and the margin at the next show.
  const auto style_at_96 = state.style;
  display.windows[1] = 120;
  const auto larger = plan_status_show(state, view, display, 1, measurer);
  ASSERT_TRUE(larger);
  EXPECT_NE(state.style, style_at_96);
  EXPECT_EQ(state.margin, 20);
  EXPECT_EQ(larger->paint.margin, 20);
  EXPECT_EQ(state.style->text_font.pixel_height, 20);
}

} // namespace kestrune::server::status_bar_window_test
