// TextMeasurer: the extent of a UTF-8 text in one of the style's fonts, as the platform's text
// engine lays it out (GDI on Windows, FreeType on Linux). Every size and position the windows
// compute starts from these numbers.
#pragma once

#include <cstdint>
#include <string_view>

#include "apps/server/ui/ui_style.h"

namespace kestrune::server {

struct TextSize {
  std::int32_t width = 0;
  std::int32_t height = 0;

  friend bool operator==(const TextSize&, const TextSize&) = default;
};

class TextMeasurer {
public:
  virtual ~TextMeasurer() = default;
  virtual TextSize measure(const UiFont& font, std::string_view text) const = 0;
};

} // namespace kestrune::server
