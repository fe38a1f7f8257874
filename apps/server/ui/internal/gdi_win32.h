// What the Windows seam files of the windows share: the Windows error of GetLastError, the
// four GDI fonts of a style, and the text measurer and canvas over a device context. Included
// only by *_win32.cpp files.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>

#include "apps/server/ui/canvas.h"
#include "apps/server/ui/kept_surface.h"
#include "apps/server/ui/layered_painter.h"
#include "apps/server/ui/text_measurer.h"
#include "apps/server/ui/ui_style.h"
#include "apps/server/ui/windows_error.h"

namespace kestrune::server::internal {

// The calling thread's last error as an HRESULT with its system message.
WindowsError last_windows_error();
WindowsError windows_error(DWORD code);

// The five fonts of a style, made with CreateFontW as the style describes them and deleted with
// it; a font that cannot be made stays null and draws with the context's current font.
class GdiFonts {
public:
  explicit GdiFonts(const UiStyle& style);
  ~GdiFonts();
  GdiFonts(const GdiFonts&) = delete;
  GdiFonts& operator=(const GdiFonts&) = delete;

  // True when these fonts were made for the style's fonts.
  bool made_for(const UiStyle& style) const;
  HFONT font(const UiFont& font) const;

private:
  std::array<UiFont, 5> fonts_made_for_;
  std::array<HFONT, 5> fonts_{};
};

// Keeps one GdiFonts for the window's current style, remade when the style's fonts change.
class FontCache {
public:
  const GdiFonts& fonts_for(const UiStyle& style);

private:
  std::unique_ptr<GdiFonts> fonts_;
};

// GetTextExtentPoint32W with the font selected into the context.
class GdiTextMeasurer final : public TextMeasurer {
public:
  GdiTextMeasurer(HDC dc, const GdiFonts& fonts) : dc_(dc), fonts_(fonts) {}
  TextSize measure(const UiFont& font, std::string_view text) const override;
  std::optional<InkBox> ink(const UiFont& font, std::string_view text) const override;

private:
  HDC dc_;
  const GdiFonts& fonts_;
};

// GDI drawing on a memory context: brushes and regions are made and deleted per call, text is
// drawn transparently with TextOutW.
class GdiCanvas final : public Canvas {
public:
  GdiCanvas(HDC dc, const GdiFonts& fonts);
  void fill_rect(const Rect& rect, Colorref colour) override;
  void fill_round_rect(const Rect& rect, std::int32_t ellipse, Colorref colour) override;
  std::int32_t draw_text(const UiFont& font, Colorref colour, std::int32_t x, std::int32_t y,
                         std::string_view text) override;
  void flush() override;

private:
  HDC dc_;
  const GdiFonts& fonts_;
};

// A 32-bit top-down DIB section with the memory context it is selected into; released with it.
class DibSurface {
public:
  // E_INVALIDARG for a side below 1, E_OUTOFMEMORY for an image too large for a DIB section,
  // else the failing call's error.
  static std::expected<std::unique_ptr<DibSurface>, WindowsError> create(std::int32_t width,
                                                                         std::int32_t height);
  ~DibSurface();
  DibSurface(const DibSurface&) = delete;
  DibSurface& operator=(const DibSurface&) = delete;

  HDC dc() const { return dc_; }
  PixelView view() const { return pixels_; }

private:
  DibSurface() = default;
  HBITMAP bitmap_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
  PixelView pixels_;
};

// The painter of a layered window: draws with the canvas and measures with the measurer, both
// over the image's memory context.
using GdiContentPainter = std::function<void(Canvas& canvas, const TextMeasurer& measurer)>;

// Makes the window's image (panel, shadow, content, alpha repair) in the window's kept DIB
// section, made or replaced as KeptSurface decides, and hands the window's part of it to
// UpdateLayeredWindow, which also moves and sizes the window. E_INVALIDARG for an empty window,
// E_OUTOFMEMORY for one too large, else the failing call's error. The context is left as it was
// found, with none of `fonts` selected into it; every other GDI object it makes is released
// before it returns.
std::expected<void, WindowsError> paint_layered_window(HWND window, KeptSurface<DibSurface>& kept,
                                                       const LayeredPaint& paint,
                                                       const GdiFonts& fonts,
                                                       const GdiContentPainter& painter);

} // namespace kestrune::server::internal
