// KeptSurface: a window's image kept from paint to paint, so that a key that changes the window
// does not allocate and free a bitmap of the window's size. A paint that fits in the kept image
// on both axes reuses it and paints only its top-left part (the panel and shadow renderer
// writes every pixel there, so nothing of an earlier paint shows); any other paint replaces it
// with one of the paint's own size. It is never shrunk: from key to key the windows change by a
// few rows and columns.
//
//   KeptSurface<DibSurface> kept;                      // one per window, released with it
//   auto surface = kept.for_paint(width, height, &DibSurface::create);
//   paint_layered_pixels((*surface)->view().top_left(width, height), ...);
//
// `Surface` offers view(), its whole image; `make(width, height)` returns a
// std::expected<std::unique_ptr<Surface>, WindowsError>.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <utility>

#include "apps/server/ui/layered_painter.h"
#include "apps/server/ui/windows_error.h"

namespace kestrune::server {

template <class Surface> class KeptSurface {
public:
  // True when a paint of `width` × `height` reuses the kept image.
  bool fits(std::int32_t width, std::int32_t height) const {
    return surface_ != nullptr && width >= 1 && height >= 1 && width <= surface_->view().width &&
           height <= surface_->view().height;
  }

  // The image for a paint of `width` × `height`: the kept one when the paint fits, else a new
  // one made by `make`. The old image is released before the new one is made; when making it
  // fails, none is kept and the error is returned. E_INVALIDARG for a side below 1.
  template <class Make>
  std::expected<Surface*, WindowsError> for_paint(std::int32_t width, std::int32_t height,
                                                  Make&& make) {
    if (width < 1 || height < 1) {
      return std::unexpected(e_invalid_arg());
    }
    if (!fits(width, height)) {
      surface_.reset();
      auto made = std::forward<Make>(make)(width, height);
      if (!made) {
        return std::unexpected(std::move(made.error()));
      }
      surface_ = std::move(*made);
    }
    return surface_.get();
  }

  // The kept image, or null.
  Surface* get() const { return surface_.get(); }
  void reset() { surface_.reset(); }

private:
  std::unique_ptr<Surface> surface_;
};

} // namespace kestrune::server
