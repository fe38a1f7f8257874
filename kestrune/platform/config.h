// Config: the parsed config.toml, one record per section, and load_config, which reads it.
//
//   auto config = platform::load_config(path);
//   if (!config) { log_error(..., {{"error", to_string(config.error())}}); use Config{}; }
//
// Loading never writes. An absent file gives the defaults; tables and keys are matched by
// exact, case-sensitive name and unknown ones are ignored; a value of the wrong type, out of
// its field's range or outside an enumeration's words makes the whole file invalid. Nothing is
// clamped at load: the section records' accessors apply the range rules where values are used.
#pragma once

#include "kestrune/core/parser/fuzzy_rules.h"
#include "kestrune/platform/apps_config.h"
#include "kestrune/platform/dictionaries_config.h"
#include "kestrune/platform/general_config.h"
#include "kestrune/platform/local_model_config.h"
#include "kestrune/platform/predict_config.h"
#include "kestrune/platform/shortcut_config.h"
#include "kestrune/platform/status_bar_config.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace kestrune::platform {

using core::FuzzyRules;

// A plain value: every section at its defaults unless the file says otherwise.
struct Config {
  GeneralConfig general;
  ShortcutConfig shortcut;
  FuzzyRules fuzzy;
  DictionariesConfig dictionaries;
  AppsConfig apps;
  PredictConfig predict;
  StatusBarConfig status_bar;
  LocalModelConfig model;

  friend bool operator==(const Config&, const Config&) = default;
};

enum class ConfigErrorKind : std::uint8_t {
  Read = 0,    // "failed to read config {path}: {detail}"
  Write = 1,   // "failed to write config {path}: {detail}"
  Invalid = 2, // "invalid config {path}: {detail}"
  Edit = 3,    // "cannot edit config {path} in place: {detail}"
};

// `detail` is the underlying error's own text (the operating system's, or the TOML reader's
// with line and column). It never quotes a line of the file, which may hold the cloud key.
struct ConfigError {
  ConfigErrorKind kind = ConfigErrorKind::Read;
  std::filesystem::path path;
  std::string detail;
  std::error_code io_error; // Read and Write; empty for the others
};

std::string to_string(const ConfigError& error);

// Reads config.toml afresh. Only the kinds Read and Invalid come out of it.
std::expected<Config, ConfigError> load_config(const std::filesystem::path& path);

} // namespace kestrune::platform
