// PredictConfig: the [predict] table of config.toml, the cloud assistance (an OpenAI-compatible
// chat-completion service): whether it runs, where it connects, the key, the time limits, the
// context sent around the caret and the cells that cloud words may take. Every value is kept
// as the file holds it.
//
// The key is a secret. `api_key` holds it in the protected form (api_key_protection.h) when
// the system wrote it, or as plain text typed by hand; resolve_api_key reads both, then the
// environment variable named by `api_key_env` (KESTRUNE_API_KEY when that is empty). The key
// never goes into a log line or an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::platform {

inline constexpr std::string_view kDefaultApiKeyVariable = "KESTRUNE_API_KEY";

struct PredictConfig {
  bool enabled = false;
  std::string base_url = "https://api.deepseek.com";
  std::string model = "deepseek-v4-flash";
  std::optional<std::string> api_key;
  std::string api_key_env = std::string(kDefaultApiKeyVariable);
  std::uint64_t timeout_ms = 5000;
  std::uint64_t debounce_ms = 300;
  std::uint64_t lookback = 64;
  std::uint64_t lookahead = 32;
  std::uint64_t slots = 2;
  bool sentence = true;
  std::string reasoning_effort = "none";

  friend bool operator==(const PredictConfig&, const PredictConfig&) = default;
};

PredictConfig default_predict_config();

// The service key, or nullopt:
// 1. `api_key`, unprotected first when it is in the protected form (a value that cannot be
//    unprotected counts as absent), trimmed of white space, when not empty;
// 2. else the variable api_key_variable names, as read (untrimmed), when it is set, valid
//    UTF-8 and not blank.
std::optional<std::string> resolve_api_key(const PredictConfig& config);

// The environment variable that gives the key: `api_key_env`, or the default name when it is
// empty, since no variable has an empty name.
std::string api_key_variable(const PredictConfig& config);

} // namespace kestrune::platform
