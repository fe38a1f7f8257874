// The window style: fonts and metrics per DPI, the two palettes, the theme decision and the
// reuse of a style made for the same DPI and theme.
#include "apps/server/ui/ui_style.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/server/ui/ui_fakes.h"

namespace kestrune::server::ui_style_test {

// Checks that styles built for a DPI and a light or dark flag hold the exact values listed in the
// tables, and that an explicit theme outranks the system's setting. No window or real display is
// needed: styles come straight from make_ui_style, and the theme decision reads a FakeDisplay
// whose value each row sets. The last test hands earlier styles back to ui_style_for and compares
// pointers to see whether they were reused.
struct DpiMetrics {
  std::uint32_t dpi;
  std::int32_t text, small, label, symbol;
  std::int32_t inset, line_gap, spacing, corner_radius;
};

TEST(UiStyleMetrics, FontsAndMetricsFollowTheDpi) {
  // Measured against the 96 DPI row, sizes that do not scale evenly are expected with the fraction
  // dropped: label 11 at 120 DPI would be 13.75 and is 13, symbol 15 at 144 DPI would be 22.5 and
  // is 22.
  const DpiMetrics table[] = {
      {96, 16, 12, 11, 15, 8, 4, 8, 8},
      {120, 20, 15, 13, 18, 10, 5, 10, 10},
      {144, 24, 18, 16, 22, 12, 6, 12, 12},
  };
  for (const DpiMetrics& row : table) {
    SCOPED_TRACE(row.dpi);
    const UiStyle style = make_ui_style(row.dpi, false);
    EXPECT_EQ(style.text_font.pixel_height, row.text);
    EXPECT_EQ(style.small_font.pixel_height, row.small);
    EXPECT_EQ(style.label_font.pixel_height, row.label);
    EXPECT_EQ(style.symbol_font.pixel_height, row.symbol);
    EXPECT_EQ(style.inset, row.inset);
    EXPECT_EQ(style.line_gap, row.line_gap);
    EXPECT_EQ(style.spacing, row.spacing);
    EXPECT_EQ(style.corner_radius, row.corner_radius);
  }
  const UiStyle style = make_ui_style(96, false);
  EXPECT_EQ(style.text_font.face, "Microsoft YaHei UI");
  EXPECT_EQ(style.small_font.face, "Microsoft YaHei UI");
  EXPECT_EQ(style.label_font.face, "Microsoft YaHei UI");
  EXPECT_EQ(style.symbol_font.face, "Segoe UI Symbol");
  EXPECT_EQ(style.symbol_font.role, FontRole::Symbol);
  // The status bar's half-width marks: the text face, half again as large as the text font.
  EXPECT_EQ(style.punctuation_font,
            (UiFont{.role = FontRole::Punctuation, .face = "Microsoft YaHei UI", .pixel_height = 24}));
  // The text font is 24 pixels at 144 DPI, and half of that again makes 36.
  EXPECT_EQ(make_ui_style(144, false).punctuation_font.pixel_height, 36);
}

TEST(UiStylePalette, LightAndDarkSlotsAreColorrefs) {
  // COLORREF is 0x00BBGGRR: #1D1D1F is 0x1F1D1D.
  const Palette light = make_ui_style(96, false).palette;
  const Palette dark = make_ui_style(96, true).palette;
  const struct {
    // A pointer to member lets one row check the same slot in both palettes.
    Colorref Palette::*slot;
    Colorref light, dark;
  } table[] = {
      {&Palette::text, 0x1F1D1D, 0xF7F5F5},       {&Palette::secondary, 0x706B6B, 0xB2AEAE},
      {&Palette::dim, 0xA6A0A0, 0x938E8E},        {&Palette::accent, 0x0095FF, 0x0A9FFF},
      {&Palette::label, 0xA6A0A0, 0x938E8E},      {&Palette::cloud_mark, 0xC7B030, 0xE0C840},
      {&Palette::background, 0xF8F8F8, 0x2C2A2A}, {&Palette::highlight, 0xF9E4CF, 0x724D2F},
  };
  for (const auto& row : table) {
    EXPECT_EQ(light.*row.slot, row.light);
    EXPECT_EQ(dark.*row.slot, row.dark);
  }
}

TEST(UiStyleTheme, SystemThemeReadsTheAppsValue) {
  // The Light and Dark rows carry an apps value that says the opposite, so they fail if the mode
  // does not win. Under System only 0 means dark; a missing value and an unexpected 7 both count
  // as light.
  const struct {
    platform::ThemeMode theme;
    std::optional<std::uint32_t> apps_light;
    bool dark;
  } table[] = {
      {platform::ThemeMode::Light, 0, false},
      {platform::ThemeMode::Dark, 1, true},
      {platform::ThemeMode::System, 0, true},
      {platform::ThemeMode::System, 1, false},
      {platform::ThemeMode::System, std::nullopt, false},
      {platform::ThemeMode::System, 7, false},
  };
  for (const auto& row : table) {
    ui_fakes::FakeDisplay display;
    display.light_theme = row.apps_light;
    EXPECT_EQ(system_uses_dark_theme(row.theme, display), row.dark)
        << static_cast<int>(row.theme) << " " << row.apps_light.value_or(99);
  }
}

TEST(UiStyleReuse, RebuiltOnlyWhenDpiOrThemeChanges) {
  const auto first = ui_style_for(nullptr, 96, false);
  ASSERT_NE(first, nullptr);
  // A paint in progress keeps its style alive while the window moves on to a new one.
  const std::shared_ptr<const UiStyle> held_by_paint = first;
  // Compares the pointers, not the contents: the same DPI and theme must give back the very same
  // object.
  EXPECT_EQ(ui_style_for(first, 96, false), first);
  const auto other_dpi = ui_style_for(first, 144, false);
  EXPECT_NE(other_dpi, first);
  EXPECT_EQ(other_dpi->text_font.pixel_height, 24);
  // The style passed in is already at 144 DPI, so the theme alone forces the new one.
  const auto dark = ui_style_for(other_dpi, 144, true);
  EXPECT_NE(dark, other_dpi);
  EXPECT_EQ(dark->palette, dark_palette());
  EXPECT_EQ(held_by_paint->dpi, 96u);
}

} // namespace kestrune::server::ui_style_test
