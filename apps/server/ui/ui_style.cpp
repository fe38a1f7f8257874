/*
 * Builds the fonts, palette and metrics for one DPI value and one dark flag, all scaled from sizes
 * given for 96 DPI. A caller first gets the flag from system_uses_dark_theme, then passes it to
 * ui_style_for, which calls make_ui_style only when the style in hand does not fit.
 */
#include "apps/server/ui/ui_style.h"

#include <utility>

#include "apps/server/ui/display_environment.h"

namespace kestrune::server {
namespace {

constexpr std::string_view kYaHei = "Microsoft YaHei UI";
constexpr std::string_view kSymbolFace = "Segoe UI Symbol";

UiFont font(FontRole role, std::string_view face, std::uint32_t dpi, std::uint32_t size) {
  // The product is taken in 64 bits, so a large DPI cannot overflow it, and the division rounds
  // down: size 11 at 144 DPI gives 1584 / 96 = 16 pixels.
  return UiFont{.role = role,
                .face = std::string(face),
                .pixel_height = static_cast<std::int32_t>(std::uint64_t{dpi} * size / 96)};
}

} // namespace

Palette light_palette() {
  return Palette{.text = rgb(0x1D, 0x1D, 0x1F),
                 .secondary = rgb(0x6B, 0x6B, 0x70),
                 .dim = rgb(0xA0, 0xA0, 0xA6),
                 .accent = rgb(0xFF, 0x95, 0x00),
                 .label = rgb(0xA0, 0xA0, 0xA6),
                 .cloud_mark = rgb(0x30, 0xB0, 0xC7),
                 .background = rgb(0xF8, 0xF8, 0xF8),
                 .highlight = rgb(0xCF, 0xE4, 0xF9)};
}

Palette dark_palette() {
  return Palette{.text = rgb(0xF5, 0xF5, 0xF7),
                 .secondary = rgb(0xAE, 0xAE, 0xB2),
                 .dim = rgb(0x8E, 0x8E, 0x93),
                 .accent = rgb(0xFF, 0x9F, 0x0A),
                 .label = rgb(0x8E, 0x8E, 0x93),
                 .cloud_mark = rgb(0x40, 0xC8, 0xE0),
                 .background = rgb(0x2A, 0x2A, 0x2C),
                 .highlight = rgb(0x2F, 0x4D, 0x72)};
}

UiStyle make_ui_style(std::uint32_t dpi, bool dark) {
  // 8 pixels at 96 DPI and 12 at 144; line_gap below is half of that, 4 and 6.
  const auto twelfth = static_cast<std::int32_t>(dpi / 12);
  return UiStyle{
      .text_font = font(FontRole::Text, kYaHei, dpi, 16),
      .small_font = font(FontRole::Small, kYaHei, dpi, 12),
      .label_font = font(FontRole::Label, kYaHei, dpi, 11),
      .symbol_font = font(FontRole::Symbol, kSymbolFace, dpi, 15),
      .punctuation_font = font(FontRole::Punctuation, kYaHei, dpi, 24),
      .palette = dark ? dark_palette() : light_palette(),
      .inset = twelfth,
      .line_gap = static_cast<std::int32_t>(dpi / 24),
      .spacing = twelfth,
      .corner_radius = twelfth,
      .dpi = dpi,
      .dark = dark,
  };
}

std::shared_ptr<const UiStyle> ui_style_for(std::shared_ptr<const UiStyle> current,
                                            std::uint32_t dpi, bool dark) {
  // The DPI and the flag settle everything else in a style, so comparing these two is enough.
  // Returning the same pointer spares the strings and the allocation.
  if (current && current->dpi == dpi && current->dark == dark) {
    return current;
  }
  return std::make_shared<const UiStyle>(make_ui_style(dpi, dark));
}

bool system_uses_dark_theme(platform::ThemeMode theme, const DisplayEnvironment& display) {
  switch (theme) {
  case platform::ThemeMode::Light:
    return false;
  case platform::ThemeMode::Dark:
    return true;
  case platform::ThemeMode::System:
    break;
  }
  // A value that cannot be read counts as light; a value other than 0 does too.
  const std::optional<std::uint32_t> light = display.apps_use_light_theme();
  return light && *light == 0;
}

} // namespace kestrune::server
