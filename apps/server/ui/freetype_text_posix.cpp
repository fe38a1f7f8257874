#include "apps/server/ui/internal/freetype_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <string>
#include <system_error>
#include <utility>

#include "kestrune/base/text.h"

namespace kestrune::server::internal {
namespace {

constexpr std::string_view kWqyMicroHei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr std::string_view kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Emoji and the symbols neither face has, in outlines drawn in one colour (fonts-symbola).
constexpr std::string_view kSymbola = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

std::int32_t round_26_6(FT_Pos value) {
  return static_cast<std::int32_t>((value + 32) >> 6);
}

std::int32_t floor_26_6(FT_Pos value) {
  return static_cast<std::int32_t>(value >> 6);
}

// Code points that only shape their neighbours (variation selectors, joiners, tags): no face
// needs a glyph for them, so they take no room and draw no missing-glyph box. A skin-tone
// modifier after an emoji is drawn by nothing either: the emoji alone shows.
bool is_shaping_only(char32_t c, bool follows_another) {
  return (c >= 0xFE00 && c <= 0xFE0F) || c == 0x200C || c == 0x200D ||
         (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF) ||
         (follows_another && c >= 0x1F3FB && c <= 0x1F3FF);
}

} // namespace

std::vector<std::filesystem::path> stand_in_font_files() {
  return {std::filesystem::path(kWqyMicroHei), std::filesystem::path(kDejaVuSans),
          std::filesystem::path(kSymbola)};
}

struct FreeTypeText::Impl {
  FT_Library library = nullptr;
  FT_Face chinese = nullptr; // stands in for Microsoft YaHei UI
  FT_Face symbol = nullptr;  // stands in for Segoe UI Symbol
  FT_Face emoji = nullptr;   // the last resort of both

  ~Impl() {
    for (FT_Face face : {chinese, symbol, emoji}) {
      if (face != nullptr) {
        FT_Done_Face(face);
      }
    }
    if (library != nullptr) {
      FT_Done_FreeType(library);
    }
  }

  FT_Face open(std::string_view file) const {
    std::error_code error;
    if (library == nullptr || !std::filesystem::is_regular_file(std::string(file), error)) {
      return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(library, std::string(file).c_str(), 0, &face) != 0) {
      return nullptr;
    }
    return face;
  }

  // The faces tried for a font, the face's own first, the emoji face last; missing ones are
  // skipped.
  std::array<FT_Face, 3> chain(const UiFont& font) const {
    const bool symbols = font.role == FontRole::Symbol;
    std::array<FT_Face, 3> faces{};
    std::size_t n = 0;
    for (FT_Face face : {symbols ? symbol : chinese, symbols ? chinese : symbol, emoji}) {
      if (face != nullptr) {
        faces[n++] = face;
      }
    }
    return faces;
  }

  static void sized(FT_Face face, std::int32_t pixel_height) {
    const auto height = static_cast<FT_UInt>(std::max(pixel_height, 1));
    if (face->size == nullptr || face->size->metrics.y_ppem != height) {
      FT_Set_Pixel_Sizes(face, 0, height);
    }
  }

  // Loads the character's glyph from the first face of the font's chain that draws it: a face
  // that maps it to an empty outline (WenQuanYi does so for tone-marked pinyin vowels) does not
  // count, except for white space. Without any, the first face's missing-glyph box.
  FT_Face load(const UiFont& font, char32_t c, bool render) const {
    const auto faces = chain(font);
    for (FT_Face face : faces) {
      if (face == nullptr) {
        continue;
      }
      const FT_UInt index = FT_Get_Char_Index(face, c);
      if (index == 0) {
        continue;
      }
      sized(face, font.pixel_height);
      if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) {
        continue;
      }
      const FT_GlyphSlot slot = face->glyph;
      const bool empty = slot->format == FT_GLYPH_FORMAT_OUTLINE ? slot->outline.n_points == 0
                                                                 : slot->bitmap.rows == 0;
      if (!empty || base::is_white_space(c)) {
        return rendered(face, render);
      }
    }
    if (faces[0] == nullptr) {
      return nullptr;
    }
    sized(faces[0], font.pixel_height);
    return FT_Load_Glyph(faces[0], 0, FT_LOAD_DEFAULT) == 0 ? rendered(faces[0], render) : nullptr;
  }

  static FT_Face rendered(FT_Face face, bool render) {
    if (render && face->glyph->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
      return nullptr;
    }
    return face;
  }

  // Walks the text's glyphs: `visit` (glyph slot, pen x in 26.6) after each load; returns the
  // advance in 26.6.
  template <class Visit>
  FT_Pos walk(const UiFont& font, std::string_view text, bool render, Visit visit) const {
    std::string valid;
    if (!base::is_valid_utf8(text)) {
      valid = base::decode_utf8_lossy(text);
      text = valid;
    }
    FT_Pos pen = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
      const bool follows_another = pos > 0;
      const char32_t c = base::next_code_point(text, pos);
      if (is_shaping_only(c, follows_another)) {
        continue;
      }
      FT_Face face = load(font, c, render);
      if (face == nullptr) {
        continue;
      }
      visit(face->glyph, pen);
      pen += face->glyph->advance.x;
    }
    return pen;
  }

  // The line's ascent and height from the font's own face.
  std::pair<std::int32_t, std::int32_t> line(const UiFont& font) const {
    FT_Face face = chain(font)[0];
    if (face == nullptr) {
      return {font.pixel_height, font.pixel_height};
    }
    sized(face, font.pixel_height);
    const FT_Size_Metrics& m = face->size->metrics;
    return {round_26_6(m.ascender), round_26_6(m.ascender) - round_26_6(m.descender)};
  }
};

FreeTypeText::FreeTypeText() : impl_(std::make_unique<Impl>()) {
  if (FT_Init_FreeType(&impl_->library) != 0) {
    impl_->library = nullptr;
    return;
  }
  impl_->chinese = impl_->open(kWqyMicroHei);
  impl_->symbol = impl_->open(kDejaVuSans);
  impl_->emoji = impl_->open(kSymbola);
}

FreeTypeText::~FreeTypeText() = default;

bool FreeTypeText::has_fonts() const {
  return impl_->chinese != nullptr || impl_->symbol != nullptr;
}

TextSize FreeTypeText::measure(const UiFont& font, std::string_view text) const {
  const FT_Pos advance = impl_->walk(font, text, false, [](FT_GlyphSlot, FT_Pos) {});
  return TextSize{round_26_6(advance), impl_->line(font).second};
}

std::optional<InkBox> FreeTypeText::ink(const UiFont& font, std::string_view text) const {
  // Columns from the pen's start in whole pixels, as draw places each glyph's bitmap; rows above
  // and below the baseline in 26.6.
  struct Extent {
    std::int32_t left, right;
    FT_Pos above, below;
  };
  std::optional<Extent> extent;
  impl_->walk(font, text, false, [&](FT_GlyphSlot slot, FT_Pos pen) {
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) {
      return;
    }
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    const std::int32_t origin = floor_26_6(pen + 32);
    const Extent one{origin + floor_26_6(box.xMin),
                     origin + static_cast<std::int32_t>((box.xMax + 63) >> 6), box.yMax, box.yMin};
    extent = extent ? Extent{std::min(extent->left, one.left), std::max(extent->right, one.right),
                             std::max(extent->above, one.above), std::min(extent->below, one.below)}
                    : one;
  });
  if (!extent) {
    return std::nullopt;
  }
  const std::int32_t ascent = impl_->line(font).first;
  return InkBox{extent->left, ascent - static_cast<std::int32_t>((extent->above + 63) >> 6),
                extent->right, ascent - floor_26_6(extent->below)};
}

std::int32_t FreeTypeText::draw(PixelView pixels, const UiFont& font, Colorref colour,
                                std::int32_t x, std::int32_t y, std::string_view text) const {
  const std::int32_t baseline = y + impl_->line(font).first;
  const FT_Pos advance = impl_->walk(font, text, true, [&](FT_GlyphSlot slot, FT_Pos pen) {
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
      return;
    }
    const std::int32_t left = x + floor_26_6(pen + 32) + slot->bitmap_left;
    const std::int32_t top = baseline - slot->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const std::int64_t py = std::int64_t{top} + row;
      if (py < 0 || py >= pixels.height) {
        continue;
      }
      const unsigned char* source = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
      for (unsigned column = 0; column < bitmap.width; ++column) {
        const std::int64_t px = std::int64_t{left} + column;
        if (px < 0 || px >= pixels.width) {
          continue;
        }
        blend_pixel(pixels.pixel(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)),
                    colour, source[column]);
      }
    }
  });
  return round_26_6(advance);
}

} // namespace kestrune::server::internal
