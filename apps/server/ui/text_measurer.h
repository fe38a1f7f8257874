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

// The rows a text's glyphs actually cover, counted from the top of its line (where draw_text
// puts it): top inside, bottom outside.
struct InkRows {
  std::int32_t top = 0;
  std::int32_t bottom = 0;

  friend bool operator==(const InkRows&, const InkRows&) = default;
};

class TextMeasurer {
public:
  virtual ~TextMeasurer() = default;
  virtual TextSize measure(const UiFont& font, std::string_view text) const = 0;
  // Where the text's ink lies, for marks that sit far from the middle of their line (commas and
  // full stops hang at the baseline); none when the text has no ink or the engine cannot tell.
  virtual std::optional<InkRows> ink(const UiFont& font, std::string_view text) const {
    (void)font;
    (void)text;
    return std::nullopt;
  }
};

} // namespace kestrune::server
