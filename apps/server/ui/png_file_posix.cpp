/*
 * Saves a window image as a PNG file. The premultiplied BGRA pixels are first converted to the
 * straight RGBA that PNG stores, then libpng writes them to a partial file, which takes the
 * target's name only after both writing and closing succeeded. On a later failure the partial file
 * is removed and an error returned.
 */
#include "apps/server/ui/internal/png_file.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace kestrune::server::internal {
namespace {

// libpng reports errors by longjmp; the writer keeps its state in plain locals only.
struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // Runs on each return from write_rows, including the one reached by longjmp, and also when only
  // `png` was created.
  ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Packed rows, width × 4 bytes each.
std::vector<std::uint8_t> straight_rgba(PixelView image) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(image.width) *
                                 static_cast<std::size_t>(image.height) * 4);
  std::uint8_t* out = rgba.data();
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x, out += 4) {
      const std::uint8_t* bgra = image.pixel(x, y);
      const unsigned a = bgra[3];
      // Rounds to nearest: c = 64 at alpha 128 is 16384 / 128 = 128. The cap is for a colour byte
      // above its alpha, and alpha 0 must not reach the division.
      const auto unpremultiply = [a](unsigned c) {
        return static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a));
      };
      out[0] = unpremultiply(bgra[2]);
      out[1] = unpremultiply(bgra[1]);
      out[2] = unpremultiply(bgra[0]);
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
  return rgba;
}

bool write_rows(std::FILE* file, PixelView image, std::vector<std::uint8_t>& rgba) {
  PngWriter writer;
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (writer.png == nullptr) {
    return false;
  }
  writer.info = png_create_info_struct(writer.png);
  if (writer.info == nullptr) {
    return false;
  }
  // Built before setjmp: a longjmp that skipped the vector's destructor would be undefined
  // behaviour. The rows point into `rgba`, which must stay unchanged until the image is written.
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    rows[y] = rgba.data() + y * static_cast<std::size_t>(image.width) * 4;
  }
  if (setjmp(png_jmpbuf(writer.png))) {
    return false;
  }
  png_init_io(writer.png, file);
  png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer.png, writer.info);
  png_write_image(writer.png, rows.data());
  png_write_end(writer.png, nullptr);
  return true;
}

} // namespace

std::expected<void, std::string> write_png(const std::filesystem::path& path, PixelView image) {
  std::vector<std::uint8_t> rgba = straight_rgba(image);
  // Written beside the target and renamed, so that a viewer never opens half a picture.
  std::filesystem::path partial = path;
  partial += ".part";
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  if (file == nullptr) {
    return std::unexpected(partial.string() + ": " + std::strerror(errno));
  }
  const bool written = write_rows(file, image, rgba);
  // Closed even after a failed write. The result counts, because buffered bytes may reach the disk
  // only here.
  const bool closed = std::fclose(file) == 0;
  std::error_code error;
  if (written && closed) {
    std::filesystem::rename(partial, path, error);
    if (!error) {
      return {};
    }
  }
  std::filesystem::remove(partial, error);
  return std::unexpected(path.string() + ": the PNG could not be written");
}

} // namespace kestrune::server::internal
