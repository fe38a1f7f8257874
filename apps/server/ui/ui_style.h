// The look of the server's two windows: UiStyle (fonts, palette and metrics for one DPI value
// and one dark flag) and the theme decision that turns the configured ThemeMode into that flag.
// A window keeps its style behind a shared pointer, so that a paint in progress holds on to the
// style it started with, and makes a new one only when its DPI or theme changes:
//
//   style = ui_style_for(std::move(style), dpi, system_uses_dark_theme(theme, display));
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kestrune/platform/general_config.h"

namespace kestrune::server {

class DisplayEnvironment;

// A colour as Windows stores it: 0x00BBGGRR.
using Colorref = std::uint32_t;

constexpr Colorref rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return static_cast<Colorref>(red) | static_cast<Colorref>(green) << 8 |
         static_cast<Colorref>(blue) << 16;
}
constexpr std::uint8_t red_of(Colorref colour) {
  return colour & 0xFF;
}
constexpr std::uint8_t green_of(Colorref colour) {
  return (colour >> 8) & 0xFF;
}
constexpr std::uint8_t blue_of(Colorref colour) {
  return (colour >> 16) & 0xFF;
}

// What a font is used for; each platform turns (face, pixel height) into a font of its own.
enum class FontRole : std::uint8_t { Text = 0, Small = 1, Label = 2, Symbol = 3, Punctuation = 4 };

struct UiFont {
  FontRole role = FontRole::Text;
  std::string face;
  std::int32_t pixel_height = 0; // the character height asked for

  friend bool operator==(const UiFont&, const UiFont&) = default;
};

struct Palette {
  Colorref text = 0;       // candidate text, caret bar
  Colorref secondary = 0;  // typed letters, sentence, gloss text, half-width cell, gear
  Colorref dim = 0;        // rest of the preedit, corrections, notice, dim gloss, separators
  Colorref accent = 0;     // gloss text of fresh senses
  Colorref label = 0;      // candidate numbers, page label
  Colorref cloud_mark = 0; // the cloud mark and cloud candidates, the mode cell
  Colorref background = 0; // panel
  Colorref highlight = 0;  // pill behind the highlighted candidate

  friend bool operator==(const Palette&, const Palette&) = default;
};

struct UiStyle {
  UiFont text_font;   // candidate texts, the status bar's mode and punctuation cells
  UiFont small_font;  // preedit, sentence, notice, glosses, the cloud mark
  UiFont label_font;  // candidate numbers and the page label
  UiFont symbol_font; // the status bar's gear
  // The status bar's half-width ",.": in the text font those marks are a few pixels of ink
  // lost in their cell; half again as large, they read as clearly as the full-width pair.
  UiFont punctuation_font;
  Palette palette;
  std::int32_t inset = 0;
  std::int32_t line_gap = 0;
  std::int32_t spacing = 0;
  std::int32_t corner_radius = 0;
  // What the style was made for.
  std::uint32_t dpi = 96;
  bool dark = false;

  friend bool operator==(const UiStyle&, const UiStyle&) = default;
};

inline constexpr std::uint32_t kDefaultDpi = 96;

// The light and dark palettes.
Palette light_palette();
Palette dark_palette();

UiStyle make_ui_style(std::uint32_t dpi, bool dark);

// `current` itself when it was made for (dpi, dark), else a new style for them.
std::shared_ptr<const UiStyle> ui_style_for(std::shared_ptr<const UiStyle> current,
                                            std::uint32_t dpi, bool dark);

// Light and dark as configured; "system" asks the display environment for the apps theme
// value: dark exactly when it is 0, light when it is 0 or cannot be read.
bool system_uses_dark_theme(platform::ThemeMode theme, const DisplayEnvironment& display);

} // namespace kestrune::server
