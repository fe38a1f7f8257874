// TextMeasurer: the extent of a UTF-8 text in one of the style's fonts, as the platform's text
// engine lays it out (GDI on Windows, FreeType on Linux). Every size and position the windows
// compute starts from these numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "apps/server/ui/ui_style.h"

namespace kestrune::server {

struct TextSize {
  std::int32_t width = 0;
  std::int32_t height = 0;

  friend bool operator==(const TextSize&, const TextSize&) = default;
};

// The box a text's glyphs actually cover, counted from the top-left corner of its line (where
// draw_text puts it): the columns from the pen's start, the rows from the top; left and top
// inside, right and bottom outside.
struct InkBox {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  friend bool operator==(const InkBox&, const InkBox&) = default;
};

class TextMeasurer {
public:
  virtual ~TextMeasurer() = default;
  virtual TextSize measure(const UiFont& font, std::string_view text) const = 0;
  // Where the text's ink lies, for marks that sit far from the middle of their box (commas and
  // full stops hang at the baseline, and the full-width ones fill only the left of theirs);
  // none when the text has no ink or the engine cannot tell.
  virtual std::optional<InkBox> ink(const UiFont& font, std::string_view text) const {
    (void)font;
    (void)text;
    return std::nullopt;
  }
};

} // namespace kestrune::server
