// Helpers of the platform tests: a temporary folder, a scoped environment variable and
// reading a config.toml text through the loader.
#pragma once

#include "kestrune/base/env.h"
#include "kestrune/platform/config.h"
#include "kestrune/platform/internal/config_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace kestrune::platform::testing {

// The path as UTF-8 text, as environment values and messages hold it.
inline std::string utf8_path(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
  TempFolder() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("kestrune-platform-" + std::to_string(random()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  std::filesystem::path write(const std::string& name, std::string_view bytes) const {
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
  }

private:
  std::filesystem::path path_;
};

// Sets (or unsets) an environment variable for the lifetime of the object.
class ScopedEnv {
public:
  ScopedEnv(std::string name, std::optional<std::string_view> value)
      : name_(std::move(name)), previous_(base::get_env(name_)) {
    if (value) {
      base::set_env(name_, *value);
    } else {
      base::unset_env(name_);
    }
  }
  ~ScopedEnv() {
    if (previous_) {
      base::set_env(name_, *previous_);
    } else {
      base::unset_env(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string name_;
  std::optional<std::string> previous_;
};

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
