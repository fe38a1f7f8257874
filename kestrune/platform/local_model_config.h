// LocalModelConfig: the [model] table of config.toml: whether the local whole-sentence neural
// model re-ranks sentence candidates when one is installed. On by default.
#pragma once

namespace kestrune::platform {

struct LocalModelConfig {
  bool enabled = true;

  friend bool operator==(const LocalModelConfig&, const LocalModelConfig&) = default;
};

} // namespace kestrune::platform
