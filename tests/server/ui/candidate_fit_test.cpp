// Long texts in the candidate window, cut with an ellipsis: a gloss to a steady width, and
// everything so that the window never gets wider than its monitor's work area, the preedit
// keeping its caret in view. With the fixed-metric measurer: in the small font at 96 DPI an
// ASCII character is 6 wide and any other (the ellipsis too) 12; in the text font 8 and 16.
#include "apps/server/ui/candidate_fit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "apps/server/ui/candidate_layout.h"
#include "apps/server/ui/candidate_window.h"
#include "tests/server/ui/ui_fakes.h"

namespace kestrune::server::candidate_fit_test {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;

const UiStyle kStyle = make_ui_style(96, false);

CandidateModel model_of(const Frame& frame) {
  CandidateModel model = initial_candidate_model(std::make_shared<const UiStyle>(kStyle));
  set_candidate_model(model, frame);
  return model;
}

core::CandidateItem glossed(std::string text, std::string gloss) {
  return core::CandidateItem{
      .text = std::move(text),
      .translation = core::Translation{.language = core::Language::English,
                                       .senses = {core::Sense{.text = std::move(gloss)}}}};
}

std::string joined_gloss(const CandidateRow& row) {
  std::string text;
  for (const GlossSegment& segment : row.gloss) {
    text += segment.text;
  }
  return text;
}

TEST(CutWithEllipsis, TheLongestBeginningThatFitsWithTheEllipsis) {
  ui_fakes::FixedMeasurer measurer;
  const struct {
    std::string_view text;
    std::int32_t width;
    std::string_view cut;
  } cases[] = {
      {"hello world", 66, "hello world"}, // fits whole
      {"hello world", 65, "hello wo…"},
      {"hello world", 48, "hello…"}, // "hello " and the ellipsis: the space goes
      {"hello world", 12, "…"},
      {"hello world", 11, ""}, // not even the ellipsis
      {"你好世界", 40, "你好…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cut_with_ellipsis(measurer, kStyle.small_font, c.text, c.width), c.cut)
        << c.text << " in " << c.width;
  }
}

TEST(CutGloss, ThePieceAtTheEdgeIsCutAndTheRestGo) {
  ui_fakes::FixedMeasurer measurer;
  // "v. " 18, "develop" 42, " · " 24, "exploit" 42.
  const std::vector<GlossSegment> gloss = {{"v. ", GlossStyle::Dim},
                                           {"develop", GlossStyle::Normal},
                                           {" \u00B7 ", GlossStyle::Dim},
                                           {"exploit", GlossStyle::Accent}};
  EXPECT_EQ(cut_gloss(measurer, kStyle.small_font, gloss, 126), gloss);
  // 84 for the first three pieces leaves 30: three letters and the ellipsis.
  EXPECT_THAT(cut_gloss(measurer, kStyle.small_font, gloss, 114),
              ElementsAre(gloss[0], gloss[1], gloss[2], GlossSegment{"exp…", GlossStyle::Accent}));
  // The separator has no room for its ellipsis: the word before it takes it, in 52.
  EXPECT_THAT(cut_gloss(measurer, kStyle.small_font, gloss, 70),
              ElementsAre(gloss[0], GlossSegment{"develo…", GlossStyle::Normal}));
  EXPECT_THAT(cut_gloss(measurer, kStyle.small_font, gloss, 11), ::testing::IsEmpty());
}

TEST(FitCandidateModel, AGlossIsCutToTwentySmallFontHeights) {
  ui_fakes::FixedMeasurer measurer;
  Frame frame;
  frame.preedit = {{"de", core::SegmentKind::Typed}};
  frame.cursor = 2;
  frame.candidates.items = {glossed("的", std::string(200, 'x')), glossed("得", "to obtain")};
  const CandidateModel fitted = fit_candidate_model(model_of(frame), measurer, std::nullopt);
  EXPECT_EQ(max_gloss_width(kStyle), 240);
  // 38 letters of 6 and the ellipsis of 12.
  EXPECT_EQ(joined_gloss(fitted.rows[0]), std::string(38, 'x') + "…");
  EXPECT_EQ(joined_gloss(fitted.rows[1]), "to obtain");
  // The window is as wide as with any gloss of that width: it does not jump.
  const auto layout = layout_candidate_panel(fitted, measurer);
  EXPECT_EQ(layout->columns.gloss_width, 240);
  EXPECT_EQ(layout->width, 16 + 8 + 5 + 16 + 8 + 240);
}

TEST(FitCandidateModel, NothingIsWiderThanTheRoomGiven) {
  ui_fakes::FixedMeasurer measurer;
  const std::string long_preedit = [] {
    std::string letters;
    for (int k = 0; k < 400; ++k) {
      letters.push_back(static_cast<char>('a' + k % 26));
    }
    return letters;
  }();
  for (const auto layout_mode : {platform::LayoutMode::Vertical, platform::LayoutMode::Horizontal}) {
    Frame frame;
    frame.layout = layout_mode;
    frame.preedit = {{long_preedit, core::SegmentKind::Typed}};
    frame.cursor = 400;
    frame.sentence = "很长的一句话" + std::string(100, 'x');
    frame.notice = std::string(300, 'n');
    for (int k = 0; k < 9; ++k) {
      frame.candidates.items.push_back(glossed("一个很长很长的候选词", std::string(300, 'g')));
    }
    frame.highlight = 3;
    frame.page_count = 56;
    for (const std::int32_t room : {600, 300}) {
      const CandidateModel fitted = fit_candidate_model(model_of(frame), measurer, room);
      const auto layout = layout_candidate_panel(fitted, measurer);
      ASSERT_TRUE(layout);
      EXPECT_LE(layout->width, room) << static_cast<int>(layout_mode) << " " << room;
      // The page label and the numbers stay whole.
      EXPECT_EQ(fitted.page_label, "1/56");
      EXPECT_EQ(fitted.rows[8].label, "9");
      // The preedit shows its end, where the caret is, after an ellipsis.
      ASSERT_FALSE(fitted.preedit.empty());
      EXPECT_EQ(fitted.preedit.front().text, "…");
      EXPECT_THAT(fitted.preedit.back().text, EndsWith(long_preedit.substr(390)));
      EXPECT_EQ(preedit_before_cursor(fitted), joined_preedit(fitted));
    }
  }
}

TEST(CutPreedit, TheCaretStaysInViewWithMoreBeforeItThanAfter) {
  ui_fakes::FixedMeasurer measurer;
  // 100 letters of 6 in three pieces; the caret after the 50th.
  const std::vector<core::PreeditSegment> preedit = {
      {std::string(40, 'a'), core::SegmentKind::Typed},
      {std::string(20, 'b'), core::SegmentKind::Corrected},
      {std::string(40, 'c'), core::SegmentKind::Rest}};
  std::uint64_t cursor = 50;
  const auto cut = cut_preedit(measurer, kStyle.small_font, preedit, cursor, 144);
  // 144 less two ellipses leaves 120, 20 letters: 15 before the caret, 5 after.
  EXPECT_THAT(cut, ElementsAre(core::PreeditSegment{"…", core::SegmentKind::Rest},
                               core::PreeditSegment{std::string(5, 'a'), core::SegmentKind::Typed},
                               core::PreeditSegment{std::string(15, 'b'),
                                                    core::SegmentKind::Corrected},
                               core::PreeditSegment{"…", core::SegmentKind::Rest}));
  EXPECT_EQ(cursor, 1u + 15u);

  // At the start, what follows takes the room.
  cursor = 0;
  const auto at_start = cut_preedit(measurer, kStyle.small_font, preedit, cursor, 144);
  EXPECT_THAT(at_start, ElementsAre(core::PreeditSegment{std::string(20, 'a'),
                                                         core::SegmentKind::Typed},
                                    core::PreeditSegment{"…", core::SegmentKind::Rest}));
  EXPECT_EQ(cursor, 0u);

  // A preedit that fits stays as it is.
  cursor = 3;
  EXPECT_EQ(cut_preedit(measurer, kStyle.small_font, {{"nihao", core::SegmentKind::Typed}}, cursor,
                        144),
            (std::vector<core::PreeditSegment>{{"nihao", core::SegmentKind::Typed}}));
  EXPECT_EQ(cursor, 3u);
}

// The window, shadow and all, on a monitor narrower than the frame would want: it fits inside
// the work area, the page label in view.
TEST(FitCandidateModel, TheWindowStaysInsideANarrowWorkArea) {
  ui_fakes::FakeDisplay display;
  display.monitors = {ScreenRect{1000, 0, 1400, 800}};
  ui_fakes::FixedMeasurer measurer;
  CandidateWindowState state = new_candidate_window_state(display);
  Frame frame;
  frame.preedit = {{std::string(100, 'd'), core::SegmentKind::Typed}};
  frame.cursor = 100;
  for (int k = 0; k < 9; ++k) {
    frame.candidates.items.push_back(glossed("的", std::string(90, 'g')));
  }
  frame.page_count = 56;
  for (const auto layout_mode : {platform::LayoutMode::Vertical, platform::LayoutMode::Horizontal}) {
    frame.layout = layout_mode;
    set_candidate_model(state.model, frame);
    const auto plan = plan_candidate_show(state, display, 1, {1300, 300, 1302, 320}, measurer);
    ASSERT_TRUE(plan);
    EXPECT_LE(plan->paint.window_width, 400);
    EXPECT_GE(plan->paint.window_x + plan->paint.margin, 1000);
    EXPECT_LE(plan->paint.window_x + plan->paint.margin + plan->paint.content_width, 1400);
    EXPECT_EQ(plan->model.page_label, "1/56");
    // The window's own model keeps the whole texts for the next show.
    EXPECT_EQ(state.model.rows[0].gloss[0].text, std::string(90, 'g'));
  }
}

TEST(CandidatePainting, TheCaretKeepsAPixelClearOfTheLettersOnBothSides) {
  ui_fakes::RecordingCanvas canvas;
  Frame frame;
  frame.preedit = {{"ni'", core::SegmentKind::Typed}, {"hao", core::SegmentKind::Rest}};
  frame.cursor = 2; // before the apostrophe
  const CandidateModel model = model_of(frame);
  paint_candidates(model, *layout_candidate_panel(model, canvas.measurer), canvas,
                   canvas.measurer);
  ASSERT_EQ(canvas.rects.size(), 1u);
  const Rect caret = canvas.rects[0].rect;
  EXPECT_EQ(caret, (Rect{8 + 12 + 1, 12, 8 + 12 + 2, 27}));
  EXPECT_THAT(canvas.texts,
              ElementsAre(ui_fakes::DrawnText{FontRole::Small, kStyle.palette.secondary, 8, 12, "ni"},
                          ui_fakes::DrawnText{FontRole::Small, kStyle.palette.secondary,
                                              caret.right + 1, 12, "'"},
                          ui_fakes::DrawnText{FontRole::Small, kStyle.palette.dim,
                                              caret.right + 1 + 6, 12, "hao"}));
}

TEST(CandidateLayoutSize, TheHorizontalGlossLineKeepsTheRowsMargins) {
  ui_fakes::FixedMeasurer measurer;
  Frame frame;
  frame.layout = platform::LayoutMode::Horizontal;
  frame.candidates.items = {glossed("的", std::string(30, 'x'))};
  frame.highlight = 0;
  const auto layout = layout_candidate_panel(model_of(frame), measurer);
  // The gloss (180) starts at i + i / 2 = 12 and ends as far from the right edge.
  EXPECT_EQ(layout->width, 12 + 180 + 12);
}

} // namespace kestrune::server::candidate_fit_test
