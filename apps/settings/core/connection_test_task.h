// The background task of the connection test: started by TestConnection with a copy of the
// [predict] section, it ends with the text that ConnectionTested carries.
#pragma once

#include "apps/settings/core/services.h"

#include <expected>
#include <string>

#include "kestrune/platform/predict_config.h"

namespace kestrune::settings {

// The success text, or the error text shown after "失败：".
std::expected<std::string, std::string> connection_test_task(const platform::PredictConfig& predict,
                                                             const CancelCheck& cancelled);

} // namespace kestrune::settings
