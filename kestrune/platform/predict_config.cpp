#include "kestrune/platform/predict_config.h"

#include "kestrune/base/env.h"
#include "kestrune/base/text.h"
#include "kestrune/platform/api_key_protection.h"
#include "kestrune/platform/internal/data_protection.h"

namespace kestrune::platform {

PredictConfig default_predict_config() {
  return PredictConfig{};
}

std::optional<std::string> resolve_api_key(const PredictConfig& config) {
  if (config.api_key) {
    // A hand-edited file may carry blanks around a protected value too.
    const std::string_view stored = base::trim_white_space(*config.api_key);
    if (is_protected_api_key(stored)) {
      // A value of another user or machine cannot be unprotected: it counts as absent.
      if (auto key = unprotect_api_key(stored); key && base::is_valid_utf8(*key)) {
        std::string trimmed(base::trim_white_space(*key));
        internal::wipe(*key);
        if (!trimmed.empty()) {
          return trimmed;
        }
      } else if (key) {
        internal::wipe(*key);
      }
    } else if (!stored.empty()) {
      return std::string(stored);
    }
  }
  if (auto value = base::get_env(api_key_variable(config));
      value && base::is_valid_utf8(*value) && !base::trim_white_space(*value).empty()) {
    return value;
  }
  return std::nullopt;
}

std::string api_key_variable(const PredictConfig& config) {
  return config.api_key_env.empty() ? std::string(kDefaultApiKeyVariable) : config.api_key_env;
}

} // namespace kestrune::platform
