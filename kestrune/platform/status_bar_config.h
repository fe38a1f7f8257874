// StatusBarConfig: the [status_bar] table of config.toml: whether the floating status bar is
// shown and its remembered position. `x` and `y` are physical screen pixels (negative on
// monitors left of or above the primary one) and count only as a pair: with either absent
// the bar has no remembered position.
#pragma once

#include <cstdint>
#include <optional>

namespace kestrune::platform {

struct StatusBarConfig {
  bool enabled = false;
  std::optional<std::int32_t> x;
  std::optional<std::int32_t> y;

  friend bool operator==(const StatusBarConfig&, const StatusBarConfig&) = default;
};

} // namespace kestrune::platform
