// The candidate window's sizes in both layouts, its place beside the caret at every edge of the
// work area, and the painting program, all with the fixed-metric measurer: at 96 DPI an ASCII
// character of the text font is 8 wide and a Chinese one 16, the small font 6 and 12 (15 high,
// the height of "x"), the label font 5 and 11 (13 high).
#include "apps/server/ui/candidate_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>

#include "apps/server/ui/candidate_window.h"
#include "tests/server/ui/ui_fakes.h"

namespace kestrune::server::candidate_layout_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ui_fakes::DrawnText;
using ui_fakes::FilledRect;
using ui_fakes::FilledRoundRect;
using ui_fakes::RecordingCanvas;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

const Palette kLight = light_palette();

CandidateModel model_96dpi() {
  return initial_candidate_model(std::make_shared<const UiStyle>(make_ui_style(96, false)));
}

core::CandidateItem item(std::string text,
                         core::CandidateKind kind = core::CandidateKind::Chinese) {
  return core::CandidateItem{.text = std::move(text), .kind = kind};
}

// Preedit "ni" + "hao", a cloud sentence, a notice, three candidates (one with a two-sense
// gloss, one from the cloud), the second highlighted, on the first of three pages.
Frame full_frame(platform::LayoutMode layout) {
  Frame frame;
  frame.preedit = {{"ni", core::SegmentKind::Typed}, {"hao", core::SegmentKind::Rest}};
  frame.cursor = 2;
  core::CandidateItem first = item("你好");
  first.translation = core::Translation{
      .language = core::Language::English,
      .senses = {core::Sense{.part_of_speech = core::PartOfSpeech::Verb, .text = "develop"},
                 core::Sense{.text = "exploit"}}};
  frame.candidates.items = {first, item("拟好", core::CandidateKind::Cloud), item("泥")};
  frame.highlight = 1;
  frame.page = 0;
  frame.page_count = 3;
  frame.layout = layout;
  frame.sentence = "你好";
  frame.notice = "注意";
  return frame;
}

TEST(CandidateLayoutSize, PreeditOnlyInBothLayouts) {
  ui_fakes::FixedMeasurer measurer;
  const struct {
    const char* preedit;
    platform::LayoutMode layout;
    std::int32_t width, height;
  } table[] = {
      // W = max(width + 3, 8) + 16 (the caret with a pixel clear of it on each side) and
      // H = xh + 8 + 16; horizontally the 8 falls away.
      {"nihao", platform::LayoutMode::Vertical, 33 + 16, 15 + 8 + 16},
      {"a", platform::LayoutMode::Vertical, 9 + 16, 15 + 8 + 16},
      {"a", platform::LayoutMode::Horizontal, 9 + 16, 15 + 8 + 16},
      {"中", platform::LayoutMode::Horizontal, 15 + 16, 15 + 8 + 16},
  };
  for (const auto& row : table) {
    CandidateModel model = model_96dpi();
    Frame frame;
    frame.preedit = {{row.preedit, core::SegmentKind::Typed}};
    frame.layout = row.layout;
    set_candidate_model(model, frame);
    const auto layout = layout_candidate_panel(model, measurer);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->width, row.width) << row.preedit;
    EXPECT_EQ(layout->height, row.height) << row.preedit;
    // The window around it: 16 pixels of shadow on each side.
    const LayeredPaint paint = layered_paint_around({100, 100}, layout->width, layout->height,
                                                    shadow_margin(96), *model.style);
    EXPECT_EQ(paint.window_width, row.width + 32);
    EXPECT_EQ(paint.window_height, row.height + 32);
  }
}

TEST(CandidateLayoutSize, VerticalColumnsAndHorizontalRow) {
  ui_fakes::FixedMeasurer measurer;
  CandidateModel vertical = model_96dpi();
  set_candidate_model(vertical, full_frame(platform::LayoutMode::Vertical));
  const auto v = layout_candidate_panel(vertical, measurer);
  ASSERT_TRUE(v);
  // Labels 5, texts 48 (the cloud row: 32 + 12 + 4), glosses 126, rows 20 + 8.
  EXPECT_EQ(v->columns,
            (RowColumns{.label_width = 5, .text_width = 48, .gloss_width = 126, .row_height = 28}));
  // Rows: 8 + 5 + 48 + 8 + 126; preedit 33 + 8 + 12 + 4 + 24; plus the insets.
  EXPECT_EQ(v->width, 195 + 16);
  // Preedit 23, notice 19, rows 84 and the page label 13 + 4, insets 16.
  EXPECT_EQ(v->height, 23 + 19 + 84 + 17 + 16);

  CandidateModel horizontal = model_96dpi();
  Frame frame = full_frame(platform::LayoutMode::Horizontal);
  frame.sentence.reset();
  frame.notice.reset();
  frame.highlight = 0;
  set_candidate_model(horizontal, frame);
  const auto h = layout_candidate_panel(horizontal, measurer);
  ASSERT_TRUE(h);
  // Items 41 + 57 + 25, gaps 16, the half insets 8, the page label 8 + 15.
  EXPECT_EQ(h->width, 170 + 16);
  EXPECT_EQ(h->row_height, 28);
  // The highlighted row's gloss adds a line of xh + g.
  EXPECT_EQ(h->height, 23 + 28 + 19 + 16);

  // A highlight outside the page: no gloss line.
  frame.highlight = kNoHighlight;
  set_candidate_model(horizontal, frame);
  EXPECT_EQ(layout_candidate_panel(horizontal, measurer)->height, 23 + 28 + 16);

  // Without candidates the horizontal layout shows the preedit and the notice only.
  frame.candidates.items.clear();
  frame.notice = "注意";
  set_candidate_model(horizontal, frame);
  const auto bare = layout_candidate_panel(horizontal, measurer);
  EXPECT_EQ(bare->width, 33 + 16); // the preedit is wider than the notice
  EXPECT_EQ(bare->height, 23 + 19 + 16);
}

TEST(CandidatePlacement, BesideTheCaretInsideTheWorkArea) {
  const ScreenRect work{0, 0, 1920, 1040};
  const ScreenRect left_monitor{-1280, 0, 0, 1000};
  const struct {
    const char* what;
    ScreenRect caret;
    std::int32_t width, height;
    std::optional<ScreenRect> work;
    ScreenPoint corner;
  } table[] = {
      {"room below", {500, 300, 502, 320}, 100, 50, work, {500, 322}},
      {"exactly room below", {500, 968, 502, 988}, 100, 50, work, {500, 990}},
      {"flipped above", {500, 1000, 502, 1020}, 100, 50, work, {500, 948}},
      {"above would cross the top", {500, 20, 502, 40}, 100, 1030, work, {500, 10}},
      {"taller than the work area", {500, 20, 502, 40}, 100, 2000, work, {500, 0}},
      {"left of the work area", {-300, 300, -298, 320}, 100, 50, work, {0, 322}},
      {"within W of the right edge", {1850, 300, 1852, 320}, 100, 50, work, {1820, 322}},
      {"wider than the work area", {700, 300, 702, 320}, 2000, 50, work, {0, 322}},
      {"a monitor left of the primary", {-50, 300, -48, 320}, 100, 50, left_monitor, {-100, 322}},
      {"no monitor information", {-20, 100, -18, 120}, 100, 50, std::nullopt, {0, 122}},
      {"no monitor, far right",
       {kMax - 10, 100, kMax, 120},
       100,
       50,
       std::nullopt,
       {kMax - 100, 122}},
      // In 32 bits these would wrap to the far left or top of the screen.
      {"caret at the end of the range", {0, kMax - 5, 0, kMax}, 100, 50, std::nullopt, {0, kMax}},
      {"caret at the end, with a monitor",
       {kMax - 1, kMax - 5, kMax, kMax},
       100,
       50,
       work,
       {1820, kMax - 57}},
  };
  for (const auto& row : table) {
    EXPECT_EQ(place_candidate_panel(row.caret, row.width, row.height, row.work), row.corner)
        << row.what;
  }
}

TEST(CandidatePainting, VerticalRowsPreeditAndPageLabel) {
  CandidateModel model = model_96dpi();
  set_candidate_model(model, full_frame(platform::LayoutMode::Vertical));
  RecordingCanvas canvas;
  const auto layout = layout_candidate_panel(model, canvas.measurer);
  ASSERT_TRUE(layout);
  paint_candidates(model, *layout, canvas, canvas.measurer);

  // Preedit pieces at the inset, the caret after "ni" a pixel clear of the letters on both
  // sides, the cloud mark and sentence after them.
  EXPECT_EQ(canvas.text("ni"), (DrawnText{FontRole::Small, kLight.secondary, 8, 12, "ni"}));
  EXPECT_EQ(canvas.text("hao"), (DrawnText{FontRole::Small, kLight.dim, 23, 12, "hao"}));
  const auto rects = canvas.rects;
  ASSERT_THAT(rects, ElementsAre(FilledRect{Rect{21, 12, 22, 27}, kLight.text}));
  EXPECT_EQ(canvas.text("\u2601"),
            (DrawnText{FontRole::Small, kLight.cloud_mark, 49, 12, "\u2601"}));
  EXPECT_EQ(canvas.text("你好")->x, 65); // the sentence comes before the row of the same text
  EXPECT_EQ(canvas.text("注意"), (DrawnText{FontRole::Small, kLight.dim, 8, 31, "注意"}));

  // The highlight behind the second row only.
  EXPECT_THAT(canvas.round_rects,
              ElementsAre(FilledRoundRect{Rect{4, 78, 207, 106}, 8, kLight.highlight}));

  const std::vector<DrawnText> texts = canvas.texts;
  const auto drawn = [&](std::string_view text, std::int32_t x, std::int32_t y) {
    for (const DrawnText& t : texts) {
      if (t.text == text && t.x == x && t.y == y) {
        return std::optional<DrawnText>(t);
      }
    }
    return std::optional<DrawnText>();
  };
  EXPECT_EQ(drawn("1", 8, 56)->colour, kLight.label);
  EXPECT_EQ(drawn("你好", 21, 54)->role, FontRole::Text);
  EXPECT_EQ(drawn("v. ", 77, 56)->colour, kLight.dim);
  EXPECT_EQ(drawn("develop", 95, 56)->colour, kLight.secondary);
  EXPECT_EQ(drawn(" \u00B7 ", 137, 56)->colour, kLight.dim);
  EXPECT_TRUE(drawn("exploit", 161, 56));
  // The cloud row: its mark in the text column, its text after it, both in the cloud colour.
  EXPECT_EQ(drawn("\u2601", 21, 84)->colour, kLight.cloud_mark);
  EXPECT_EQ(drawn("拟好", 37, 82)->colour, kLight.cloud_mark);
  EXPECT_EQ(drawn("泥", 21, 110)->colour, kLight.text);
  // Right-aligned under the last row.
  EXPECT_EQ(drawn("1/3", 188, 138)->role, FontRole::Label);
}

TEST(CandidatePainting, HorizontalRowWithTheHighlightedGloss) {
  CandidateModel model = model_96dpi();
  Frame frame = full_frame(platform::LayoutMode::Horizontal);
  frame.preedit = {{"ni", core::SegmentKind::Typed}};
  frame.sentence.reset();
  frame.notice.reset();
  frame.highlight = 0;
  frame.candidates.items[0].translation->senses.pop_back();
  frame.candidates.items[0].translation->senses[0].part_of_speech.reset();
  frame.page_count = 2;
  set_candidate_model(model, frame);
  RecordingCanvas canvas;
  const auto layout = layout_candidate_panel(model, canvas.measurer);
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->width, 186);
  paint_candidates(model, *layout, canvas, canvas.measurer);

  EXPECT_THAT(canvas.round_rects,
              ElementsAre(FilledRoundRect{Rect{8, 31, 57, 59}, 8, kLight.highlight}));
  EXPECT_THAT(canvas.texts,
              ElementsAre(DrawnText{FontRole::Small, kLight.secondary, 8, 12, "ni"},
                          DrawnText{FontRole::Label, kLight.label, 12, 37, "1"},
                          DrawnText{FontRole::Text, kLight.text, 21, 35, "你好"},
                          DrawnText{FontRole::Label, kLight.label, 61, 37, "2"},
                          DrawnText{FontRole::Small, kLight.cloud_mark, 70, 37, "\u2601"},
                          DrawnText{FontRole::Text, kLight.cloud_mark, 86, 35, "拟好"},
                          DrawnText{FontRole::Label, kLight.label, 126, 37, "3"},
                          DrawnText{FontRole::Text, kLight.text, 135, 35, "泥"},
                          DrawnText{FontRole::Label, kLight.label, 163, 37, "1/2"},
                          DrawnText{FontRole::Small, kLight.secondary, 12, 61, "develop"}));
}

TEST(CandidatePainting, WhatIsLeftOut) {
  RecordingCanvas canvas;
  // A highlight outside the page: no pill and, horizontally, no gloss line.
  CandidateModel model = model_96dpi();
  Frame frame = full_frame(platform::LayoutMode::Horizontal);
  frame.highlight = 7;
  set_candidate_model(model, frame);
  paint_candidates(model, *layout_candidate_panel(model, canvas.measurer), canvas, canvas.measurer);
  EXPECT_THAT(canvas.round_rects, IsEmpty());
  EXPECT_FALSE(canvas.text("develop"));

  // A sentence without a preedit is not shown.
  canvas.clear();
  frame = full_frame(platform::LayoutMode::Vertical);
  frame.preedit.clear();
  set_candidate_model(model, frame);
  paint_candidates(model, *layout_candidate_panel(model, canvas.measurer), canvas, canvas.measurer);
  // The one cloud mark left is the cloud row's.
  std::vector<DrawnText> marks;
  std::copy_if(canvas.texts.begin(), canvas.texts.end(), std::back_inserter(marks),
               [](const DrawnText& t) { return t.text == "\u2601"; });
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].x, 21);
  EXPECT_THAT(canvas.rects, IsEmpty()); // nor a caret
  EXPECT_EQ(layout_candidate_panel(model, canvas.measurer)->width, 195 + 16);

  // Corrected letters are struck through in the dim colour.
  canvas.clear();
  frame.preedit = {{"ni", core::SegmentKind::Typed}, {"hso", core::SegmentKind::Corrected}};
  frame.cursor = 0;
  set_candidate_model(model, frame);
  paint_candidates(model, *layout_candidate_panel(model, canvas.measurer), canvas, canvas.measurer);
  EXPECT_THAT(canvas.rects, ElementsAre(FilledRect{Rect{23, 19, 41, 20}, kLight.dim},
                                        FilledRect{Rect{9, 12, 10, 27}, kLight.text}));
}

TEST(CandidateWindowPlan, PlacedWithTheShadowAndRestyledPerDpi) {
  ui_fakes::FakeDisplay display;
  display.system = 72; // raised to 96
  ui_fakes::FixedMeasurer measurer;
  CandidateWindowState state = new_candidate_window_state(display);
  EXPECT_EQ(state.dpi, 96u);
  const auto first_style = state.model.style;
  Frame frame;
  frame.preedit = {{"nihao", core::SegmentKind::Typed}};
  set_candidate_model(state.model, frame);

  const WindowId window = 7;
  const auto plan = plan_candidate_show(state, display, window, {500, 300, 502, 320}, measurer);
  ASSERT_TRUE(plan);
  EXPECT_EQ(state.model.style, first_style); // same DPI and theme: the same fonts
  EXPECT_EQ(plan->paint, (LayeredPaint{.content_width = 49,
                                       .content_height = 39,
                                       .window_x = 484,
                                       .window_y = 306,
                                       .window_width = 81,
                                       .window_height = 71,
                                       .margin = 16,
                                       .background = kLight.background,
                                       .corner_radius = 8}));

  // Another monitor's DPI rebuilds the style before measuring; so does a dark frame.
  display.windows[window] = 144;
  frame.theme = platform::ThemeMode::Dark;
  set_candidate_model(state.model, frame);
  const auto bigger = plan_candidate_show(state, display, window, {500, 300, 502, 320}, measurer);
  ASSERT_TRUE(bigger);
  EXPECT_NE(state.model.style, first_style);
  EXPECT_EQ(state.dpi, 144u);
  EXPECT_TRUE(state.dark);
  EXPECT_EQ(bigger->paint.margin, 24);
  EXPECT_EQ(bigger->paint.background, dark_palette().background);
  // The small font is 18 high: 5 letters of 9 plus the caret's 3, the insets 12.
  EXPECT_EQ(bigger->paint.content_width, 48 + 24);
  EXPECT_EQ(bigger->paint.window_x, 500 - 24);

  // A window whose DPI cannot be told keeps the stored one.
  display.windows.erase(window);
  const auto kept = state.model.style;
  ASSERT_TRUE(plan_candidate_show(state, display, window, {500, 300, 502, 320}, measurer));
  EXPECT_EQ(state.model.style, kept);
}

} // namespace kestrune::server::candidate_layout_test
