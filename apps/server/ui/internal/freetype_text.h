// The Linux stand-in's text: FreeType with the fonts Debian ships standing in for the Windows
// faces ("Microsoft YaHei UI" by WenQuanYi Micro Hei, "Segoe UI Symbol" by DejaVu Sans, each
// falling back on the other for characters it lacks, and both on Symbola for emoji). Grey-scale
// glyphs blended onto the pixels; widths are the sum of the advances, heights the font's ascent
// plus descent. Defined in freetype_text_posix.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "apps/server/ui/pixel_canvas.h"

namespace kestrune::server::internal {

// The font files looked for, in order of preference for the Chinese faces.
std::vector<std::filesystem::path> stand_in_font_files();

class FreeTypeText final : public TextRenderer {
public:
  // Loads the fonts that exist; without any, texts measure 0 wide and draw nothing.
  FreeTypeText();
  ~FreeTypeText() override;
  FreeTypeText(const FreeTypeText&) = delete;
  FreeTypeText& operator=(const FreeTypeText&) = delete;

  // True when at least one font was loaded.
  bool has_fonts() const;

  TextSize measure(const UiFont& font, std::string_view text) const override;
  std::optional<InkBox> ink(const UiFont& font, std::string_view text) const override;
  std::int32_t draw(PixelView pixels, const UiFont& font, Colorref colour, std::int32_t x,
                    std::int32_t y, std::string_view text) const override;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace kestrune::server::internal
