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

std::expected<std::string, std::string>
connection_test_task(const platform::PredictConfig& predict_config, const CancelCheck& cancelled) {
  auto test = predict::start_connection_test(predict_config);
  if (!test) {
    return std::unexpected(predict::to_string(test.error()));
  }
  // The request's own time-out bounds the wait; this thread only looks every 100 ms.
  while (true) {
    if (cancelled()) {
      return std::unexpected(std::string("已取消"));
    }
    if (auto outcome = predict::poll_connection_test(*test)) {
      if (!*outcome) {
        return std::unexpected(predict::to_string(outcome->error()));
      }
      return connection_success_text(**outcome);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

} // namespace kestrune::settings
