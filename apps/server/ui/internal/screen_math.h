// Screen arithmetic in 64 bits: coordinates near the ends of the 32-bit range (a caret rectangle
// from a confused client, a monitor whose work area is unknown) must not overflow; results are
// brought back into the 32-bit range.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kestrune::server::internal {

inline constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();

constexpr std::int32_t saturate_i32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp(value, kInt32Min, kInt32Max));
}

// `value` brought into [low, max(low, high)].
constexpr std::int64_t clamp_low_first(std::int64_t value, std::int64_t low, std::int64_t high) {
  return std::clamp(value, low, std::max(low, high));
}

} // namespace kestrune::server::internal
