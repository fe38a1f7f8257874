#include "apps/server/ui/status_bar_placement.h"

#include <algorithm>

#include "apps/server/ui/internal/screen_math.h"

namespace kestrune::server {
namespace {

// What stands in for a work area that cannot be read.
ScreenRect unknown_work_area() {
  // Because it starts at 0, clamping against it pulls a negative coordinate, such as one on a
  // monitor left of the primary, up to the margin.
  return ScreenRect{0, 0, static_cast<std::int32_t>(internal::kInt32Max),
                    static_cast<std::int32_t>(internal::kInt32Max)};
}

} // namespace

StatusPosition default_status_position(const std::optional<ScreenRect>& primary_work_area,
                                       std::int32_t width, std::int32_t height,
                                       std::int32_t margin) {
  const ScreenRect work = primary_work_area.value_or(unknown_work_area());
  // Margin 16 gives 16 + 8 = 24, and margin 32 gives 32 + 16 = 48.
  const std::int64_t distance = std::int64_t{margin} + std::max(margin / 2, 8);
  return StatusPosition{
      .x = internal::saturate_i32(std::int64_t{work.right} - width - distance),
      .y = internal::saturate_i32(std::int64_t{work.bottom} - height - distance),
  };
}

StatusPosition clamp_status_position(StatusPosition position,
                                     const std::optional<ScreenRect>& work_area, std::int32_t width,
                                     std::int32_t height, std::int32_t margin) {
  const ScreenRect work = work_area.value_or(unknown_work_area());
  const std::int64_t g = margin;
  // The upper bound subtracts the panel's size because the position is its top-left corner: right
  // edge 1920, width 100 and margin 16 allow x up to 1804.
  return StatusPosition{
      .x = internal::saturate_i32(internal::clamp_low_first(position.x, work.left + g,
                                                            std::int64_t{work.right} - width - g)),
      .y = internal::saturate_i32(internal::clamp_low_first(
          position.y, work.top + g, std::int64_t{work.bottom} - height - g)),
  };
}

StatusPosition panel_corner(std::int32_t window_left, std::int32_t window_top,
                            std::int32_t margin) {
  return StatusPosition{.x = internal::saturate_i32(std::int64_t{window_left} + margin),
                        .y = internal::saturate_i32(std::int64_t{window_top} + margin)};
}

} // namespace kestrune::server
