// ReloadState: what hot reload keeps between its checks of config.toml — the path, the
// folders the extra dictionaries come from, the input log's file, copies of the values whose
// change restarts or replaces something, and the file time seen at the last check.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/platform/general_config.h"
#include "kestrune/platform/predict_config.h"

namespace kestrune::server {

struct ReloadState {
  std::filesystem::path config_path;
  std::optional<std::filesystem::path> installed_dicts;
  std::optional<std::filesystem::path> user_dicts;
  std::optional<std::filesystem::path> input_log_file; // none: no user folder, never a log
  platform::PredictConfig predict;
  std::vector<std::string> domains;
  std::vector<std::string> disabled;
  bool input_log = true;                                   // [general] input_log in force
  platform::LogLevel log_level = platform::LogLevel::Info; // [general] log_level in force
  std::chrono::steady_clock::time_point last_check;
  std::optional<std::filesystem::file_time_type> last_modified; // none: could not be read
};

} // namespace kestrune::server
