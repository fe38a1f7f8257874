// The background task of the connection test: started by TestConnection with a copy of the
// [predict] section, it ends with the text that ConnectionTested carries.
#pragma once

#include "apps/settings/core/services.h"

#include <expected>
#include <string>

#include "kestrune/platform/predict_config.h"
#include "kestrune/predict/connection_test.h"
#include "kestrune/predict/predict_error.h"

namespace kestrune::settings {

// "连接成功：模型 {model}，耗时 {ms} ms", the milliseconds rounded down.
std::string connection_success_text(const predict::ConnectionTestReport& report);

// What went wrong, in the user's words and pointing to what the page offers (the key box
// rather than config.toml); shown after "失败：".
std::string connection_error_text(const predict::PredictError& error);

// Starts the test and polls it every 100 ms until it answers or the task is cancelled ("已取消").
// The success text, or the error text shown after "失败：".
std::expected<std::string, std::string> connection_test_task(const platform::PredictConfig& predict,
                                                             const CancelCheck& cancelled);

} // namespace kestrune::settings
