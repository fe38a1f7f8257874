/*
 * Measures the candidate panel, places it by the caret and paints it. layout_candidate_panel
 * stacks the preedit line, the notice and the rows, adding their heights and keeping the widest;
 * paint_candidates goes down the same blocks with a running y. The painter measures texts again
 * but takes the panel width, the columns and the row height from the layout, so both need the same
 * model and measurer, and a gap changed in one must change in the other. Both dereference
 * model.style untested, so it must be set.
 */
#include "apps/server/ui/candidate_layout.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "apps/server/ui/internal/screen_math.h"
#include "kestrune/base/text.h"

namespace kestrune::server {
namespace {

constexpr std::string_view kCloudMark = "\u2601";

// The style's metrics in the short names the painting program uses.
struct Metrics {
  std::int32_t i; // inset
  std::int32_t g; // line gap
  std::int32_t s; // spacing
  // Width of the caret, and the thickness of the line through corrected text.
  std::int32_t cw;
  // Measured height of the small font, used for the preedit, the notice and the horizontal gloss
  // line.
  std::int32_t xh;

  // An inset of 16 gives a caret of 16 / 8 = 2 pixels; below 8 the division gives 0, and the max
  // keeps the caret visible.
  Metrics(const UiStyle& style, const TextMeasurer& measurer)
      : i(style.inset), g(style.line_gap), s(style.spacing), cw(std::max(style.inset / 8, 1)),
        xh(measurer.measure(style.small_font, "x").height) {}

  // The caret stands in a gap of its own, one caret width clear of the letters on each side:
  // drawn against a letter it merged with it (an apostrophe after the caret read as one thick
  // stroke).
  std::int32_t caret_room() const { return 3 * cw; }
};

std::int32_t width_of(const TextMeasurer& measurer, const UiFont& font, std::string_view text) {
  return measurer.measure(font, text).width;
}

// Pieces are measured one by one because draw_gloss also advances piece by piece.
std::int32_t gloss_width(const TextMeasurer& measurer, const UiStyle& style,
                         const CandidateRow& row) {
  std::int32_t width = 0;
  for (const GlossSegment& segment : row.gloss) {
    width += width_of(measurer, style.small_font, segment.text);
  }
  return width;
}

// The cloud mark's share of a cloud row's text: half a spacing and the mark.
std::int32_t cloud_extra(const TextMeasurer& measurer, const UiStyle& style, const Metrics& m,
                         const CandidateRow& row) {
  return row.is_cloud ? m.s / 2 + width_of(measurer, style.small_font, kCloudMark) : 0;
}

// A highlight index past the last row means that no row is highlighted; the result points into
// model.rows and lives no longer than it.
const CandidateRow* highlighted_row(const CandidateModel& model) {
  return model.highlight < model.rows.size() ? &model.rows[model.highlight] : nullptr;
}

Colorref gloss_colour(const Palette& palette, GlossStyle style) {
  switch (style) {
  case GlossStyle::Accent:
    return palette.accent;
  case GlossStyle::Dim:
    return palette.dim;
  case GlossStyle::Normal:
    break;
  }
  return palette.secondary;
}

Colorref preedit_colour(const Palette& palette, core::SegmentKind kind) {
  return kind == core::SegmentKind::Typed ? palette.secondary : palette.dim;
}

// Each piece starts where the width returned by draw_text says the one before it ended.
void draw_gloss(Canvas& canvas, const UiStyle& style, const CandidateRow& row, std::int32_t x,
                std::int32_t y) {
  for (const GlossSegment& segment : row.gloss) {
    x += canvas.draw_text(style.small_font, gloss_colour(style.palette, segment.style), x, y,
                          segment.text);
  }
}

// Rounds the radius down to an even number, but not to zero: 7 gives 6, and 1 gives 1.
std::int32_t highlight_ellipse(const UiStyle& style) {
  return std::max(2 * (style.corner_radius / 2), 1);
}

} // namespace

// Each maximum is taken on its own, so the widest label, text and gloss may come from different
// rows. That lines the columns up across the rows.
RowColumns measure_candidate_rows(const TextMeasurer& measurer, const UiStyle& style,
                                  std::span<const CandidateRow> rows) {
  RowColumns columns;
  const std::int32_t s = style.spacing;
  for (const CandidateRow& row : rows) {
    columns.label_width =
        std::max(columns.label_width, width_of(measurer, style.label_font, row.label));
    const TextSize text = measurer.measure(style.text_font, row.text);
    std::int32_t text_width = text.width;
    // The mark is drawn at the start of the text column, so its width belongs to that column and
    // not to one of its own.
    if (row.is_cloud) {
      text_width += width_of(measurer, style.small_font, kCloudMark) + s / 2;
    }
    columns.text_width = std::max(columns.text_width, text_width);
    columns.gloss_width = std::max(columns.gloss_width, gloss_width(measurer, style, row));
    // One line gap above and one below the tallest candidate text; label and gloss heights do not
    // count.
    columns.row_height = std::max(columns.row_height, text.height + 2 * style.line_gap);
  }
  return columns;
}

std::optional<CandidateLayout> layout_candidate_panel(const CandidateModel& model,
                                                      const TextMeasurer& measurer) {
  const UiStyle& style = *model.style;
  const Metrics m(style, measurer);
  CandidateLayout layout{.x_height = m.xh, .caret_width = m.cw};

  // The sums are kept in 64 bits and brought into the 32-bit range at the end, so that long texts
  // cannot overflow on the way.
  std::int64_t width_p = 0;
  std::int64_t height_p = 0;
  if (!model.preedit.empty()) {
    width_p = width_of(measurer, style.small_font, joined_preedit(model)) + m.caret_room();
    // The sentence shares the preedit's line, so without a preedit it takes no room, and the
    // painter skips it too.
    if (model.sentence) {
      width_p += m.s + width_of(measurer, style.small_font, kCloudMark) + m.s / 2 +
                 width_of(measurer, style.small_font, *model.sentence);
    }
    height_p = m.xh + 2 * m.g;
  }

  std::int64_t width_n = 0;
  std::int64_t height_n = 0;
  if (model.notice) {
    width_n = width_of(measurer, style.small_font, *model.notice);
    height_n = m.xh + m.g;
  }

  std::int64_t width_r = 0;
  std::int64_t height_r = 0;
  if (model.layout == platform::LayoutMode::Vertical) {
    layout.columns = measure_candidate_rows(measurer, style, model.rows);
    const RowColumns& c = layout.columns;
    // The second spacing is added when some row has a gloss. With spacing 8, label 10, text 60 and
    // gloss 40 the width is 8 + 10 + 60 + 8 + 40 = 126; without glosses it is 78.
    width_r = std::int64_t{m.s} + c.label_width + c.text_width +
              (c.gloss_width > 0 ? std::int64_t{m.s} + c.gloss_width : 0);
    height_r = static_cast<std::int64_t>(model.rows.size()) * c.row_height;
    if (model.page_label) {
      const TextSize label = measurer.measure(style.label_font, *model.page_label);
      width_r = std::max<std::int64_t>(width_r, label.width);
      height_r += label.height + m.g;
    }
  } else if (!model.rows.empty()) {
    std::int32_t row_h = 0;
    for (const CandidateRow& row : model.rows) {
      const TextSize text = measurer.measure(style.text_font, row.text);
      width_r += width_of(measurer, style.label_font, row.label) + m.s / 2 + text.width +
                 cloud_extra(measurer, style, m, row);
      row_h = std::max(row_h, text.height + 2 * m.g);
    }
    // The branch condition keeps size() - 1 from wrapping on an empty list. Three rows with
    // spacing 8 and inset 12 add 2 * 8 + 2 * 6 = 28; the half insets are where the highlight
    // reaches past the first and last candidates.
    width_r += std::int64_t{m.s} * static_cast<std::int64_t>(model.rows.size() - 1) + 2 * (m.i / 2);
    layout.row_height = row_h;
    height_r = row_h;
    if (model.page_label) {
      width_r += m.s + width_of(measurer, style.label_font, *model.page_label);
    }
    // The gloss line is counted for the highlighted row alone, so moving the highlight can change
    // the panel's height.
    if (const CandidateRow* row = highlighted_row(model); row && !row->gloss.empty()) {
      // The gloss line keeps the row's half insets on both sides, as the candidates do.
      width_r = std::max<std::int64_t>(width_r,
                                       gloss_width(measurer, style, *row) + 2 * (m.i / 2));
      height_r += m.xh + m.g;
    }
  }

  // The insets count even when the blocks are empty, so a model with nothing to show still gets a
  // size if its inset is positive.
  const std::int64_t width = std::max({width_p, width_r, width_n}) + 2 * m.i;
  const std::int64_t height = height_p + height_n + height_r + 2 * m.i;
  if (width <= 0 || height <= 0) {
    return std::nullopt;
  }
  layout.width = internal::saturate_i32(width);
  layout.height = internal::saturate_i32(height);
  return layout;
}

// Tries just below the caret, then just above it, then against the bottom of the work area. With
// the caret from 1000 to 1020, a work area ending at 1040 and a height of 100, below would end at
// 1022 + 100 = 1122, so y becomes 1000 - 100 - 2 = 898.
ScreenPoint place_candidate_panel(const ScreenRect& caret, std::int32_t width, std::int32_t height,
                                  const std::optional<ScreenRect>& work_area) {
  const std::int64_t w = width;
  const std::int64_t h = height;
  const std::int64_t below = std::int64_t{caret.bottom} + 2;
  // Without a work area there is no bottom edge to test, so the panel stays below the caret.
  if (!work_area) {
    const std::int64_t x = internal::clamp_low_first(caret.left, 0, internal::kInt32Max - w);
    return {internal::saturate_i32(x), internal::saturate_i32(below)};
  }
  const ScreenRect& work = *work_area;
  std::int64_t y = below;
  if (below + h > work.bottom) {
    y = std::int64_t{caret.top} - h - 2;
    if (y < work.top) {
      // Neither side has room, so the panel may cover the caret. In a work area from 0 to 1040, a
      // height of 800 gives y = 240; a panel taller than the area starts at its top, which keeps
      // the first lines in view.
      y = std::max<std::int64_t>(work.top, std::int64_t{work.bottom} - h);
    }
  }
  const std::int64_t x =
      internal::clamp_low_first(caret.left, work.left, std::int64_t{work.right} - w);
  return {internal::saturate_i32(x), internal::saturate_i32(y)};
}

// 96 DPI gives 16 pixels and 144 gives 24.
std::int32_t shadow_margin(std::uint32_t dpi) {
  return std::max(static_cast<std::int32_t>(dpi / 6), 1);
}

// Backgrounds are filled before the texts that stand on them, so the order of the calls matters.
void paint_candidates(const CandidateModel& model, const CandidateLayout& layout, Canvas& canvas,
                      const TextMeasurer& measurer) {
  const UiStyle& style = *model.style;
  const Palette& palette = style.palette;
  const Metrics m(style, measurer);
  const std::int32_t i = m.i;
  const std::int32_t g = m.g;
  const std::int32_t s = m.s;
  const std::int32_t xh = m.xh;
  const std::int32_t cw = m.cw;
  const std::int32_t cloud_width = width_of(measurer, style.small_font, kCloudMark);

  // 1. The preedit with its caret, and the cloud's sentence after it.
  std::int32_t y = 0;
  if (!model.preedit.empty()) {
    const std::int32_t top = i + g;
    // One caret width clear of the text before it. With inset 16, caret width 2 and 40 pixels of
    // text before the cursor, the caret covers 58 to 60 and the letters go on at 62, which is 16 +
    // 40 + the room of 6.
    const std::int32_t caret_x =
        i + width_of(measurer, style.small_font, preedit_before_cursor(model)) + cw;
    // Counted in characters, as the loop below counts them, not in bytes.
    const std::size_t caret_at = base::count_code_points(preedit_before_cursor(model));
    std::int32_t x = i;
    std::size_t at = 0; // characters drawn so far
    const auto draw_piece = [&](core::SegmentKind kind, std::string_view text) {
      const std::int32_t width =
          canvas.draw_text(style.small_font, preedit_colour(palette, kind), x, top, text);
      if (kind == core::SegmentKind::Corrected) {
        const std::int32_t strike = i + g + xh / 2;
        canvas.fill_rect(Rect{x, strike, x + width, strike + cw}, palette.dim);
      }
      x += width;
    };
    for (const core::PreeditSegment& segment : model.preedit) {
      // Decoded before counting and slicing, so that both work on whole characters.
      const std::string text = base::is_valid_utf8(segment.text)
                                   ? segment.text
                                   : base::decode_utf8_lossy(segment.text);
      const std::size_t length = base::count_code_points(text);
      // A caret on the border of two pieces belongs to the later one. With pieces of 3 and 2
      // characters, caret 3 opens the gap before the second piece, and caret 4 splits that piece
      // after its first character.
      if (at <= caret_at && caret_at < at + length) {
        // The letters after the caret move over to leave it its gap.
        const std::size_t before = caret_at - at;
        if (before > 0) {
          draw_piece(segment.kind, base::slice_code_points(text, 0, before));
        }
        x += m.caret_room();
        draw_piece(segment.kind, base::slice_code_points(text, before, length));
      } else {
        draw_piece(segment.kind, text);
      }
      at += length;
    }
    // A caret after the last character falls in no piece, so its gap is added here; the sentence
    // starts from this x.
    if (caret_at >= at) {
      x += m.caret_room();
    }
    canvas.fill_rect(Rect{caret_x, top, caret_x + cw, top + xh}, palette.text);
    if (model.sentence) {
      canvas.draw_text(style.small_font, palette.cloud_mark, x + s, top, kCloudMark);
      canvas.draw_text(style.small_font, palette.secondary, x + s + s / 2 + cloud_width, top,
                       *model.sentence);
    }
    // The preedit's height without the top inset, which the notice step adds in both of its
    // branches.
    y = xh + 2 * g;
  }

  // 2. The notice.
  if (model.notice) {
    canvas.draw_text(style.small_font, palette.dim, i, y + i, *model.notice);
    y += i + xh + g;
  } else {
    y += i;
  }

  const std::int32_t ellipse = highlight_ellipse(style);
  if (model.layout == platform::LayoutMode::Vertical) {
    // 3. One candidate per line, in columns.
    const RowColumns& c = layout.columns;
    const std::int32_t tx = i + c.label_width + s;
    const std::int32_t gx = tx + c.text_width + s;
    for (std::size_t k = 0; k < model.rows.size(); ++k) {
      const CandidateRow& row = model.rows[k];
      const std::int32_t yk = y + static_cast<std::int32_t>(k) * c.row_height;
      // An index past the rows matches no k, so nothing is filled. The bar reaches half an inset
      // beyond the texts on both sides.
      if (k == model.highlight) {
        canvas.fill_round_rect(Rect{i / 2, yk, layout.width - i / 2, yk + c.row_height}, ellipse,
                               palette.highlight);
      }
      const std::int32_t text_height = measurer.measure(style.text_font, row.text).height;
      // Centres the small text on the candidate's height: 24 against 16 moves it down 4 pixels.
      // The max stops it rising above the row's gap when the candidate text is the lower one.
      const std::int32_t ly = yk + g + std::max((text_height - xh) / 2, 0);
      canvas.draw_text(style.label_font, palette.label, i, ly, row.label);
      if (row.is_cloud) {
        canvas.draw_text(style.small_font, palette.cloud_mark, tx, ly, kCloudMark);
        canvas.draw_text(style.text_font, palette.cloud_mark, tx + s / 2 + cloud_width, yk + g,
                         row.text);
      } else {
        canvas.draw_text(style.text_font, palette.text, tx, yk + g, row.text);
      }
      draw_gloss(canvas, style, row, gx, ly);
    }
    if (model.page_label) {
      // Just under the last row, in the label height and gap that the layout added for it.
      const std::int32_t y_end = y + static_cast<std::int32_t>(model.rows.size()) * c.row_height;
      const std::int32_t label_width = width_of(measurer, style.label_font, *model.page_label);
      canvas.draw_text(style.label_font, palette.label, layout.width - label_width - i, y_end + g,
                       *model.page_label);
    }
    return;
  }

  // 4. Candidates side by side, the highlighted one's gloss on a line below.
  if (model.rows.empty()) {
    return;
  }
  const std::int32_t row_h = layout.row_height;
  // The extra half inset leaves room for the highlight, which for the first candidate then starts
  // exactly at the inset.
  std::int32_t x = i + i / 2;
  for (std::size_t k = 0; k < model.rows.size(); ++k) {
    const CandidateRow& row = model.rows[k];
    const std::int32_t lw = width_of(measurer, style.label_font, row.label);
    const TextSize text = measurer.measure(style.text_font, row.text);
    const std::int32_t cx = row.is_cloud ? s / 2 + cloud_width : 0;
    if (k == model.highlight) {
      // With x 18, inset 12, label 10, spacing 8 and text 40, the bar runs from 12 to 18 + 6 + 10
      // + 4 + 40 = 78.
      canvas.fill_round_rect(
          Rect{x - i / 2, y, x + i / 2 + lw + s / 2 + text.width + cx, y + row_h}, ellipse,
          palette.highlight);
    }
    const std::int32_t ly = y + g + std::max((text.height - xh) / 2, 0);
    canvas.draw_text(style.label_font, palette.label, x, ly, row.label);
    const std::int32_t tx = x + lw + s / 2;
    if (row.is_cloud) {
      canvas.draw_text(style.small_font, palette.cloud_mark, tx, ly, kCloudMark);
      canvas.draw_text(style.text_font, palette.cloud_mark, tx + cx, y + g, row.text);
    } else {
      canvas.draw_text(style.text_font, palette.text, tx, y + g, row.text);
    }
    // Must add up to the same width per candidate as the layout, or the row would drift from the
    // panel's edge.
    x += lw + s / 2 + text.width + cx + s;
  }
  if (model.page_label) {
    const std::int32_t label_width = width_of(measurer, style.label_font, *model.page_label);
    // The page label belongs to no row, so the height of a plain text in the candidate font serves
    // to centre it.
    const std::int32_t x_text = measurer.measure(style.text_font, "x").height;
    canvas.draw_text(style.label_font, palette.label, layout.width - label_width - i,
                     y + g + std::max((x_text - xh) / 2, 0), *model.page_label);
  }
  // The layout added one line gap for this line; half of it goes above the gloss.
  if (const CandidateRow* row = highlighted_row(model); row && !row->gloss.empty()) {
    draw_gloss(canvas, style, *row, i + i / 2, y + row_h + g / 2);
  }
}

} // namespace kestrune::server
