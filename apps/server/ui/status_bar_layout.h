// The floating status bar's content: three cells (the input mode with the double-pinyin
// scheme's name, the punctuation width, the settings gear), their sizes and boundaries, the
// painting program, and which cell a click falls in.
//
//   StatusLayout layout = layout_status_bar(status_cells(view, style), style, measurer);
//   paint_status_bar(layout, style.palette.dim, style.inset / 2, canvas);
//   std::optional<CellKind> cell = status_cell_at(layout.boundaries, margin, client_x);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "apps/server/ui/canvas.h"
#include "apps/server/ui/sinks.h"
#include "apps/server/ui/text_measurer.h"
#include "apps/server/ui/ui_style.h"

namespace kestrune::server {

enum class CellKind : std::uint8_t { Mode = 0, Punctuation = 1, Gear = 2 };

struct StatusCell {
  std::string text;
  UiFont font;
  Colorref colour = 0;
  CellKind kind = CellKind::Mode;

  friend bool operator==(const StatusCell&, const StatusCell&) = default;
};

// A cell's right edge in content coordinates.
struct CellBoundary {
  std::int32_t right = 0;
  CellKind kind = CellKind::Mode;

  friend bool operator==(const CellBoundary&, const CellBoundary&) = default;
};

// "中", "中 · {scheme}" or "英"; "，。" or ",."; "⚙".
std::vector<StatusCell> status_cells(const StatusView& view, const UiStyle& style);

struct StatusLayout {
  std::vector<StatusCell> cells;
  std::vector<TextSize> text_sizes;
  std::vector<std::int32_t> cell_widths; // text width plus an inset on each side
  // Where each text is drawn: its box centred in its cell, or for the punctuation marks their
  // ink, so that "，。" and ",." sit in the middle rather than at the bottom and, full width,
  // against the left separator. The left edges are from the cell's own.
  std::vector<std::int32_t> text_lefts;
  std::vector<std::int32_t> text_tops;
  std::vector<CellBoundary> boundaries;
  std::int32_t width = 0;  // the panel
  std::int32_t height = 0; // the tallest text plus one inset

  friend bool operator==(const StatusLayout&, const StatusLayout&) = default;
};

// None when the panel comes out empty (the bar is hidden).
std::optional<StatusLayout> layout_status_bar(std::vector<StatusCell> cells, const UiStyle& style,
                                              const TextMeasurer& measurer);

// A one-pixel separator before every cell but the first, then each text where the layout put it.
void paint_status_bar(const StatusLayout& layout, Colorref separator, std::int32_t half_inset,
                      Canvas& canvas);

// The cell under a click at window x `client_x` (the panel begins `margin` pixels in): the first
// whose right edge lies right of the click, so a click in the shadow band left of the panel
// takes the first cell; none right of the last cell.
std::optional<CellKind> status_cell_at(std::span<const CellBoundary> boundaries,
                                       std::int32_t margin, std::int32_t client_x);

} // namespace kestrune::server
