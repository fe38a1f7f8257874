// PNG files of window images, for the Linux stand-in's KESTRUNE_UI_DUMP folder: the
// premultiplied pixels written as 8-bit RGBA with straight alpha, so that a viewer shows the
// panel and its shadow as the screen would. Defined in png_file_posix.cpp (libpng).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "apps/server/ui/layered_painter.h"

namespace kestrune::server::internal {

std::expected<void, std::string> write_png(const std::filesystem::path& path, PixelView image);

} // namespace kestrune::server::internal
