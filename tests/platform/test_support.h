// Helpers of the platform tests: a temporary folder, a scoped environment variable and
// reading a config.toml text through the loader.
#pragma once

#include "kestrune/platform/config.h"
#include "kestrune/platform/internal/config_reader.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::platform::testing {

// The path as UTF-8 text, as environment values and messages hold it.
inline std::string utf8_path(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

using TempFolder = kestrune::testing::TempDir;

using kestrune::testing::ScopedEnv;

// The Config of a config.toml text; fails the test when the text does not load.
inline Config config_of(std::string_view text) {
  auto config = internal::read_config_text(text);
  EXPECT_TRUE(config.has_value()) << "text:\n" << text << "\nerror: " << config.error();
  return config.value_or(Config{});
}

// The loader's error text for a config.toml text that must not load.
inline std::string error_of(std::string_view text) {
  auto config = internal::read_config_text(text);
  EXPECT_FALSE(config.has_value()) << "text:\n" << text;
  return config ? std::string() : config.error();
}

} // namespace kestrune::platform::testing
