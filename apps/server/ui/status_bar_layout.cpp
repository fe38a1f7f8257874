/*
 * Turns a status view and a style into the bar's three cells, measures and places them, paints the
 * result and maps a click back to a cell. The layout fills parallel vectors, one entry per cell in
 * the same order, and painting walks them by index. Boundaries count from the panel's left edge,
 * without the shadow margin, and are what the hit test searches. Sums are kept in 64 bits and
 * saturated when stored.
 */
#include "apps/server/ui/status_bar_layout.h"

#include <algorithm>
#include <utility>

#include "apps/server/ui/internal/screen_math.h"

namespace kestrune::server {

std::vector<StatusCell> status_cells(const StatusView& view, const UiStyle& style) {
  const Palette& palette = style.palette;
  std::string mode = "英";
  // Every mode value but 1 shows "中", and only then is a scheme name appended.
  if (view.mode != 1) {
    mode = view.scheme ? "中 \u00B7 " + *view.scheme : "中";
  }
  std::vector<StatusCell> cells;
  cells.push_back({std::move(mode), style.text_font, palette.cloud_mark, CellKind::Mode});
  cells.push_back(
      {view.full_width ? "，。" : ",.", view.full_width ? style.text_font : style.punctuation_font,
       view.full_width ? palette.cloud_mark : palette.secondary, CellKind::Punctuation});
  cells.push_back({"\u2699", style.symbol_font, palette.secondary, CellKind::Gear});
  return cells;
}

std::optional<StatusLayout> layout_status_bar(std::vector<StatusCell> cells, const UiStyle& style,
                                              const TextMeasurer& measurer) {
  StatusLayout layout;
  const std::int64_t inset = style.inset;
  std::int64_t width = 0;
  std::int32_t tallest = 0;
  // The punctuation marks are placed by their ink, which alone counts towards the height.
  std::vector<std::optional<InkBox>> inks;
  for (const StatusCell& cell : cells) {
    const TextSize size = measurer.measure(cell.font, cell.text);
    const std::int64_t cell_width = size.width + 2 * inset;
    width += cell_width;
    const std::optional<InkBox> ink =
        cell.kind == CellKind::Punctuation ? measurer.ink(cell.font, cell.text) : std::nullopt;
    // With known ink a comma 4 pixels high counts as 4, not as its full line height, so the marks'
    // font cannot stretch the bar.
    tallest = std::max(tallest, ink ? ink->bottom - ink->top : size.height);
    inks.push_back(ink);
    layout.text_sizes.push_back(size);
    layout.cell_widths.push_back(internal::saturate_i32(cell_width));
    layout.boundaries.push_back({internal::saturate_i32(width), cell.kind});
  }
  const std::int64_t height = tallest + inset;
  // An empty cell list ends here too, since its width stays 0.
  if (width <= 0 || height <= 0) {
    return std::nullopt;
  }
  for (std::size_t k = 0; k < cells.size(); ++k) {
    // Centred in the cell and the panel: the text's box, or its ink where that is known.
    const std::int64_t cell_width = layout.cell_widths[k];
    const TextSize size = layout.text_sizes[k];
    const std::optional<InkBox>& ink = inks[k];
    // Halving the cell width less both ink edges centres the ink: in a cell 36 wide, ink from 2 to
    // 6 gives (36 - 8) / 2 = 14, so it covers 16 to 20. The top works alike and may be negative:
    // height 28 with ink rows 14 to 18 gives -2.
    const std::int64_t left = ink ? (cell_width - std::int64_t{ink->left} - ink->right) / 2
                                  : (cell_width - size.width) / 2;
    const std::int64_t top =
        ink ? (height - std::int64_t{ink->top} - ink->bottom) / 2 : (height - size.height) / 2;
    layout.text_lefts.push_back(internal::saturate_i32(left));
    layout.text_tops.push_back(internal::saturate_i32(top));
  }
  layout.cells = std::move(cells);
  layout.width = internal::saturate_i32(width);
  layout.height = internal::saturate_i32(height);
  return layout;
}

void paint_status_bar(const StatusLayout& layout, Colorref separator, std::int32_t half_inset,
                      Canvas& canvas) {
  std::int32_t left = 0;
  for (std::size_t k = 0; k < layout.cells.size(); ++k) {
    const StatusCell& cell = layout.cells[k];
    const std::int32_t cell_width = layout.cell_widths[k];
    const TextSize text = layout.text_sizes[k];
    if (k > 0) {
      // The line takes the first pixel column of this cell, so it adds nothing to the width.
      canvas.fill_rect(Rect{left, half_inset, left + 1, layout.height - half_inset}, separator);
    }
    // A layout without stored text positions falls back to centring the measured box.
    const std::int32_t x =
        k < layout.text_lefts.size() ? layout.text_lefts[k] : (cell_width - text.width) / 2;
    const std::int32_t top =
        k < layout.text_tops.size() ? layout.text_tops[k] : (layout.height - text.height) / 2;
    canvas.draw_text(cell.font, cell.colour, left + x, top, cell.text);
    left = layout.boundaries[k].right;
  }
}

std::optional<CellKind> status_cell_at(std::span<const CellBoundary> boundaries,
                                       std::int32_t margin, std::int32_t client_x) {
  const std::int64_t x = std::int64_t{client_x} - margin;
  // The first match is the right cell only because the edges ascend. With margin 16 and a first
  // edge at 36, x 51 gives 35 and hits the first cell, while 52 gives 36 and goes to the second.
  for (const CellBoundary& boundary : boundaries) {
    if (boundary.right > x) {
      return boundary.kind;
    }
  }
  return std::nullopt;
}

} // namespace kestrune::server
