/*
 * Turns a paint request into a layered window's picture using GDI. A memory context and its bitmap
 * share one block of pixels, so GDI calls and direct pixel writes land in the same image. Font
 * handles come from a cache that is rebuilt when the style's fonts change; the measurer and the
 * canvas borrow them and select them into that shared context. A paint therefore saves the context
 * first and restores it before the image is handed to the window, which also frees the cache to
 * delete its fonts later.
 */
#include "apps/server/ui/internal/gdi_win32.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kestrune/base/internal/wide.h"
#include "kestrune/base/internal/win32_system.h"

namespace kestrune::server::internal {
namespace {

// Clamps the role to the last of the five places, so a larger enum value still indexes inside the
// font array.
std::size_t slot(FontRole role) {
  return std::min<std::size_t>(static_cast<std::size_t>(role), 4);
}

} // namespace

std::expected<std::unique_ptr<DibSurface>, WindowsError> DibSurface::create(std::int32_t width,
                                                                            std::int32_t height) {
  if (!surface_byte_size(width, height)) {
    // The size check refuses for two reasons, told apart here: 0 x 50 is an invalid argument,
    // while positive sides that it still refuses count as out of memory.
    return std::unexpected(width < 1 || height < 1 ? e_invalid_arg() : e_out_of_memory());
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height; // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) {
    return std::unexpected(last_windows_error());
  }
  HDC dc = CreateCompatibleDC(nullptr);
  if (bits == nullptr || dc == nullptr) {
    if (dc != nullptr) {
      DeleteDC(dc);
    }
    DeleteObject(bitmap);
    return std::unexpected(e_fail());
  }
  // The constructor is private, so make_unique cannot reach it. The object is made only once both
  // handles exist, because the destructor uses them without null checks.
  auto surface = std::unique_ptr<DibSurface>(new DibSurface);
  surface->bitmap_ = bitmap;
  surface->dc_ = dc;
  surface->old_ = SelectObject(dc, bitmap);
  // 32-bit rows need no padding: the stride is the width.
  surface->pixels_ = PixelView(static_cast<std::uint8_t*>(bits), width, height);
  return surface;
}

// The order matters: GDI does not delete a bitmap that is still selected into a context, so the
// former one goes back in first.
DibSurface::~DibSurface() {
  SelectObject(dc_, old_);
  DeleteDC(dc_);
  DeleteObject(bitmap_);
}

// Packs the Win32 code into an HRESULT, for example 5 becomes 0x80070005, and looks the message up
// by the plain code.
WindowsError windows_error(DWORD code) {
  return WindowsError{static_cast<std::uint32_t>(HRESULT_FROM_WIN32(code)),
                      base::internal::windows_error_message(code)};
}

WindowsError last_windows_error() {
  const DWORD code = GetLastError();
  // A call can fail without setting an error code; 0 would convert to a success HRESULT, so the
  // general failure stands in for it.
  return code == 0 ? e_fail() : windows_error(code);
}

GdiFonts::GdiFonts(const UiStyle& style)
    : fonts_made_for_{style.text_font, style.small_font, style.label_font, style.symbol_font,
                      style.punctuation_font} {
  for (const UiFont& wanted : fonts_made_for_) {
    const std::wstring face = base::internal::widen(wanted.face);
    // A negative height asks for that character height in pixels.
    fonts_[slot(wanted.role)] = CreateFontW(
        -wanted.pixel_height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
        OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, VARIABLE_PITCH, face.c_str());
  }
}

GdiFonts::~GdiFonts() {
  for (HFONT font : fonts_) {
    if (font != nullptr) {
      DeleteObject(font);
    }
  }
}

// Compares the font descriptions in the same order as the constructor stores them; a style that
// differs only in other fields keeps its fonts.
bool GdiFonts::made_for(const UiStyle& style) const {
  return fonts_made_for_ == std::array<UiFont, 5>{style.text_font, style.small_font,
                                                  style.label_font, style.symbol_font,
                                                  style.punctuation_font};
}

// Looks at the role alone: the face and height of the argument are not consulted, so the result
// has the size the style gave that role.
HFONT GdiFonts::font(const UiFont& font) const {
  return fonts_[slot(font.role)];
}

// The returned reference lasts until a call with different fonts, which deletes the old handles
// before making new ones; none of them may still be selected into a context by then.
const GdiFonts& FontCache::fonts_for(const UiStyle& style) {
  if (!fonts_ || !fonts_->made_for(style)) {
    fonts_.reset();
    fonts_ = std::make_unique<GdiFonts>(style);
  }
  return *fonts_;
}

// Leaves the font selected in the context, and gives a default size when GDI cannot measure.
TextSize GdiTextMeasurer::measure(const UiFont& font, std::string_view text) const {
  const std::wstring wide = base::internal::widen(text);
  if (HFONT handle = fonts_.font(font); handle != nullptr) {
    SelectObject(dc_, handle);
  }
  SIZE size{};
  if (!GetTextExtentPoint32W(dc_, wide.c_str(), static_cast<int>(wide.size()), &size)) {
    return TextSize{};
  }
  return TextSize{size.cx, size.cy};
}

// Unites the glyphs' black boxes, in pixels from the pen's start and the top of the line. The
// result is none for empty text, failed metrics, or when no glyph yields a box.
std::optional<InkBox> GdiTextMeasurer::ink(const UiFont& font, std::string_view text) const {
  const std::wstring wide = base::internal::widen(text);
  if (HFONT handle = fonts_.font(font); handle != nullptr) {
    SelectObject(dc_, handle);
  }
  TEXTMETRICW metrics{};
  if (wide.empty() || !GetTextMetricsW(dc_, &metrics)) {
    return std::nullopt;
  }
  // Where TextOutW starts each character: the extent of the characters before it.
  std::vector<INT> ends(wide.size());
  SIZE whole{};
  // With a null fit pointer GDI ignores the maximum width of 0 and fills in the running extents of
  // the whole text.
  if (!GetTextExtentExPointW(dc_, wide.c_str(), static_cast<int>(wide.size()), 0, nullptr,
                             ends.data(), &whole)) {
    return std::nullopt;
  }
  // Each glyph's black box: its left edge measured from the pen, its top edge up from the
  // baseline.
  const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  std::optional<InkBox> box;
  for (std::size_t k = 0; k < wide.size(); ++k) {
    GLYPHMETRICS glyph{};
    if (GetGlyphOutlineW(dc_, wide[k], GGO_METRICS, &glyph, 0, nullptr, &identity) == GDI_ERROR ||
        glyph.gmBlackBoxY == 0) {
      // A skipped character still moves the later ones, since its advance is already part of the
      // running extents.
      continue;
    }
    // With advances of 10 and 12 the extents are 10 and 22, so the third character starts at 22.
    const std::int32_t pen = k == 0 ? 0 : ends[k - 1];
    const std::int32_t left = pen + glyph.gmptGlyphOrigin.x;
    const std::int32_t right = left + static_cast<std::int32_t>(glyph.gmBlackBoxX);
    // With an ascent of 20, a glyph reaching 15 above the baseline and 14 tall spans rows 5 to 19.
    const std::int32_t top = metrics.tmAscent - glyph.gmptGlyphOrigin.y;
    const std::int32_t bottom = top + static_cast<std::int32_t>(glyph.gmBlackBoxY);
    box = box ? InkBox{std::min(box->left, left), std::min(box->top, top),
                       std::max(box->right, right), std::max(box->bottom, bottom)}
              : InkBox{left, top, right, bottom};
  }
  return box;
}

GdiCanvas::GdiCanvas(HDC dc, const GdiFonts& fonts) : dc_(dc), fonts_(fonts) {
  SetBkMode(dc_, TRANSPARENT);
}

void GdiCanvas::fill_rect(const Rect& rect, Colorref colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  if (brush == nullptr) {
    return;
  }
  const RECT r{rect.left, rect.top, rect.right, rect.bottom};
  // FillRect leaves out the right and bottom edges, so a rectangle from 0 to 10 covers ten
  // columns.
  FillRect(dc_, &r, brush);
  DeleteObject(brush);
}

// The ellipse value is the full width and height of the corner ellipse: 16 gives corners of radius
// 8.
void GdiCanvas::fill_round_rect(const Rect& rect, std::int32_t ellipse, Colorref colour) {
  HRGN region = CreateRoundRectRgn(rect.left, rect.top, rect.right, rect.bottom, ellipse, ellipse);
  HBRUSH brush = CreateSolidBrush(colour);
  if (region != nullptr && brush != nullptr) {
    FillRgn(dc_, region, brush);
  }
  if (brush != nullptr) {
    DeleteObject(brush);
  }
  if (region != nullptr) {
    DeleteObject(region);
  }
}

std::int32_t GdiCanvas::draw_text(const UiFont& font, Colorref colour, std::int32_t x,
                                  std::int32_t y, std::string_view text) {
  const std::wstring wide = base::internal::widen(text);
  if (HFONT handle = fonts_.font(font); handle != nullptr) {
    SelectObject(dc_, handle);
  }
  SetTextColor(dc_, colour);
  TextOutW(dc_, x, y, wide.c_str(), static_cast<int>(wide.size()));
  SIZE size{};
  if (!GetTextExtentPoint32W(dc_, wide.c_str(), static_cast<int>(wide.size()), &size)) {
    return 0;
  }
  return size.cx;
}

// GDI may batch drawing calls per thread; they must be finished before the bitmap's memory is read
// or written directly.
void GdiCanvas::flush() {
  GdiFlush();
}

std::expected<void, WindowsError> paint_layered_window(HWND window, KeptSurface<DibSurface>& kept,
                                                       const LayeredPaint& paint,
                                                       const GdiFonts& fonts,
                                                       const GdiContentPainter& painter) {
  if (auto checked = check_layered_paint(paint); !checked) {
    return checked;
  }
  auto surface = kept.for_paint(paint.window_width, paint.window_height, &DibSurface::create);
  if (!surface) {
    return std::unexpected(surface.error());
  }
  GdiFlush();
  HDC dc = (*surface)->dc();
  // The kept context outlives this paint's fonts, origin and colours: they go back with it.
  const int saved = SaveDC(dc);
  if (saved == 0) {
    return std::unexpected(last_windows_error());
  }
  GdiCanvas canvas(dc, fonts);
  const GdiTextMeasurer measurer(dc, fonts);
  // The content draws in the panel's coordinates.
  SetViewportOrgEx(dc, paint.margin, paint.margin, nullptr);
  auto painted =
      paint_layered_pixels((*surface)->view().top_left(paint.window_width, paint.window_height),
                           canvas, paint, [&](Canvas& c, const Rect&) {
                             painter(c, measurer);
                             SetViewportOrgEx(dc, 0, 0, nullptr);
                           });
  // Restored before the result is checked, so a failed paint also leaves the kept context without
  // this paint's fonts.
  RestoreDC(dc, saved);
  if (!painted) {
    return painted;
  }
  // Only the window's part of a larger kept image is shown.
  POINT position{paint.window_x, paint.window_y};
  SIZE size{paint.window_width, paint.window_height};
  POINT source{0, 0};
  // The constant alpha of 255 adds no fading, leaving transparency to each pixel's own alpha,
  // which this mode expects to be premultiplied into the colours.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  if (!UpdateLayeredWindow(window, nullptr, &position, &size, dc, &source, 0, &blend, ULW_ALPHA)) {
    return std::unexpected(last_windows_error());
  }
  return {};
}

} // namespace kestrune::server::internal
