// Settings: the settings program's one state, owned by its user-interface thread for the whole
// run, with the three operations the window is run by:
//
//   Settings settings = Settings::create();          // config.toml of the user folder
//   Element window = settings.view(render_context);    // after every update
//   settings.update(message, update_context);          // one message at a time
//
// Every control writes one key of config.toml at once (the save operations below) and then
// reloads the file; nothing is kept to be saved on exit.
#pragma once

#include "apps/settings/core/element.h"
#include "apps/settings/core/services.h"
#include "apps/settings/core/settings_message.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "kestrune/platform/config.h"

namespace kestrune::settings {

namespace connection_test {
struct Idle {
  friend bool operator==(const Idle&, const Idle&) = default;
};
struct Running {
  friend bool operator==(const Running&, const Running&) = default;
};
struct Succeeded {
  std::string text;
  friend bool operator==(const Succeeded&, const Succeeded&) = default;
};
struct Failed {
  std::string text;
  friend bool operator==(const Failed&, const Failed&) = default;
};
} // namespace connection_test

// The cloud connection test: none since start, started and unanswered, or its result text.
using ConnectionTestState = std::variant<connection_test::Idle, connection_test::Running,
                                         connection_test::Succeeded, connection_test::Failed>;

// One entry of the navigation pane.
struct PageInfo {
  std::string_view id;
  std::string_view label;
  Symbol icon;
};

// The nine pages in the order of the pane.
std::span<const PageInfo> settings_pages();

inline constexpr std::string_view kWindowTitle = "岚舟设置";

struct Settings {
  ConnectionTestState connection_test;
  // As last loaded; replaced only by a successful reload.
  platform::Config config;
  // Fixed at start; its folder holds the imported dictionaries, the statistics and the logs.
  // Empty when no user folder can be named (on Windows: APPDATA not set); every write then
  // fails with a message.
  std::filesystem::path config_path;
  // The page shown; only SelectPage changes it.
  std::string page = "general";
  // The page's message line: the last failure the user's last message met (a write, an import,
  // a program that would not start), shown under the page title; empty when that message went
  // well. A windowed program has no standard error the user could read.
  std::string notice;

  // config.toml in the server's user folder (platform::user_folder), never one in the
  // working folder.
  static Settings create();
  // The state for a given config.toml: its configuration when it loads, else the defaults,
  // silently.
  static Settings open(std::filesystem::path config_path);

  Element view(const RenderContext& context) const;
  // Every failure line of the message goes to `context.errors` and becomes the notice.
  void update(SettingsMessage message, UpdateContext& context);

  // Each writes one key with the one-key rewrite, then reloads; a failed write prints
  // "保存 [{section}] {key} 失败: {error}" and leaves the state as it was.
  void save_bool(UpdateContext& context, std::string_view section, std::string_view key,
                 bool value);
  void save_integer(UpdateContext& context, std::string_view section, std::string_view key,
                    std::int64_t value);
  void save_choice(UpdateContext& context, std::string_view section, std::string_view key,
                   std::string_view value);
  void save_text(UpdateContext& context, std::string_view section, std::string_view key,
                 std::string value);
  void save_list(UpdateContext& context, std::string_view section, std::string_view key,
                 std::span<const std::string> value);
  // Stores the cloud key in its protected form as [predict] api_key, then reloads.
  void save_api_key(UpdateContext& context, std::string_view key);

  // Loads config.toml again; keeps the configuration when that fails.
  void reload();

  // The folder of config.toml ("." for a path without a folder); none without a user folder.
  std::optional<std::filesystem::path> data_folder() const;
};

// One item of the navigation pane: selected exactly when `id` is `current`.
Element navigation_item(std::string_view current, std::string_view id, std::string_view label,
                        Symbol icon);

} // namespace kestrune::settings
