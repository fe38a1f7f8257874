#include "apps/settings/core/connection_test_task.h"

#include <chrono>
#include <thread>

#include "kestrune/predict/connection_test.h"
#include "kestrune/predict/predict_error.h"

namespace kestrune::settings {

std::string connection_success_text(const predict::ConnectionTestReport& report) {
  return "连接成功：模型 " + report.model + "，耗时 " +
         std::to_string(predict::elapsed_milliseconds(report.elapsed)) + " ms";
}

std::string connection_error_text(const predict::PredictError& error) {
  switch (error.kind) {
  case predict::PredictErrorKind::NoApiKey:
    return "没有 API 密钥：填进上面的「API 密钥」框，或设环境变量 " + error.detail;
  case predict::PredictErrorKind::Runtime:
    return "测试线程没能启动：" + error.detail;
  case predict::PredictErrorKind::Api:
    return "请求没有成功：" + error.detail;
  case predict::PredictErrorKind::Timeout:
    return std::to_string(error.timeout_ms) + " ms 内没有回应";
  case predict::PredictErrorKind::NoContent:
    break;
  }
  return "服务的回答是空的";
}

std::expected<std::string, std::string>
connection_test_task(const platform::PredictConfig& predict_config, const CancelCheck& cancelled) {
  auto test = predict::start_connection_test(predict_config);
  if (!test) {
    return std::unexpected(connection_error_text(test.error()));
  }
  // The request's own time-out bounds the wait; this thread only looks every 100 ms.
  while (true) {
    if (cancelled()) {
      return std::unexpected(std::string("已取消"));
    }
    if (auto outcome = predict::poll_connection_test(*test)) {
      if (!*outcome) {
        return std::unexpected(connection_error_text(outcome->error()));
      }
      return connection_success_text(**outcome);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

} // namespace kestrune::settings
