// The save operations of Settings: one key through the one-key rewrite, then a reload.
#include "apps/settings/core/settings.h"

#include <expected>
#include <string>
#include <system_error>
#include <utility>

#include "kestrune/platform/api_key_protection.h"
#include "kestrune/platform/config_rewrite.h"

namespace kestrune::settings {
namespace {

using platform::ConfigError;

// Without a user folder there is no config.toml to write.
std::expected<void, ConfigError> no_folder(const std::filesystem::path& path) {
  return std::unexpected(
      ConfigError{platform::ConfigErrorKind::Write, path, "no user folder (APPDATA is not set)"});
}

// On a fresh profile the user folder does not exist yet: the first write makes it, as the
// server does at its start.
std::expected<void, ConfigError> make_folder_of(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  if (folder.empty()) {
    return {};
  }
  std::error_code error; // stays clear when the folder is there already
  std::filesystem::create_directories(folder, error);
  if (error) {
    return std::unexpected(
        ConfigError{platform::ConfigErrorKind::Write, path, error.message(), error});
  }
  return {};
}

template <class Write>
void save(Settings& settings, UpdateContext& context, std::string_view section,
          std::string_view key, Write&& write) {
  auto written = settings.config_path.empty() ? no_folder(settings.config_path)
                                              : make_folder_of(settings.config_path);
  if (written) {
    written = write(settings.config_path);
  }
  if (!written) {
    context.errors.line("保存 [" + std::string(section) + "] " + std::string(key) +
                        " 失败: " + platform::to_string(written.error()));
    return;
  }
  settings.reload();
}

} // namespace

void Settings::save_bool(UpdateContext& context, std::string_view section, std::string_view key,
                         bool value) {
  save(*this, context, section, key, [&](const std::filesystem::path& path) {
    return platform::set_config_bool(path, section, key, value);
  });
}

void Settings::save_integer(UpdateContext& context, std::string_view section, std::string_view key,
                            std::int64_t value) {
  save(*this, context, section, key, [&](const std::filesystem::path& path) {
    return platform::set_config_integer(path, section, key, value);
  });
}

// Choices and texts are both written as basic strings with every character TOML needs
// escaped, so typed text (a quote, a line break) can never end the string and add keys.
void Settings::save_choice(UpdateContext& context, std::string_view section, std::string_view key,
                           std::string_view value) {
  save(*this, context, section, key, [&](const std::filesystem::path& path) {
    return platform::set_config_string(path, section, key, value);
  });
}

void Settings::save_text(UpdateContext& context, std::string_view section, std::string_view key,
                         std::string value) {
  save(*this, context, section, key, [&](const std::filesystem::path& path) {
    return platform::set_config_string(path, section, key, value);
  });
}

void Settings::save_list(UpdateContext& context, std::string_view section, std::string_view key,
                         std::span<const std::string> value) {
  save(*this, context, section, key, [&](const std::filesystem::path& path) {
    return platform::set_config_string_list(path, section, key, value);
  });
}

void Settings::save_api_key(UpdateContext& context, std::string_view key) {
  constexpr std::string_view kSection = "predict";
  constexpr std::string_view kKey = "api_key";
  auto stored = platform::protect_api_key(key);
  if (!stored) {
    context.errors.line("保存 [predict] api_key 失败: " + platform::to_string(stored.error()));
    return;
  }
  // The protected value replaces a plain key left in the file, which would otherwise win.
  save(*this, context, kSection, kKey, [&](const std::filesystem::path& path) {
    return platform::set_config_string(path, kSection, kKey, *stored);
  });
}

void Settings::reload() {
  if (config_path.empty()) {
    return;
  }
  if (auto loaded = platform::load_config(config_path)) {
    config = std::move(*loaded);
  }
}

std::optional<std::filesystem::path> Settings::data_folder() const {
  if (config_path.empty()) {
    return std::nullopt;
  }
  const std::filesystem::path parent = config_path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

} // namespace kestrune::settings
