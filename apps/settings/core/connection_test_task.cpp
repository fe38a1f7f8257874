#include "apps/settings/core/connection_test_task.h"

#include <chrono>
#include <string_view>
#include <thread>

#include "kestrune/base/text.h"
#include "kestrune/predict/connection_test.h"
#include "kestrune/predict/internal/reply_text.h"
#include "kestrune/predict/predict_error.h"

namespace kestrune::settings {

std::string connection_success_text(const predict::ConnectionTestReport& report) {
  return "连接成功：模型 " + report.model + "，耗时 " +
         std::to_string(predict::elapsed_milliseconds(report.elapsed)) + " ms";
}

namespace {

// The service's message (or the system's) as one line the page can show: without the
// characters the cloud replies are kept free of, so that no control or bidirectional mark
// reorders or hides the program's own text around it.
std::string shown_detail(std::string_view detail) {
  std::string text = predict::internal::without_unshown_characters(detail);
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  return std::string(base::trim_white_space(text));
}

// "{lead}：{detail}", or the lead alone when nothing of the detail can be shown.
std::string with_detail(std::string_view lead, std::string_view detail) {
  const std::string shown = shown_detail(detail);
  return shown.empty() ? std::string(lead) : std::string(lead) + "：" + shown;
}

} // namespace

std::string connection_error_text(const predict::PredictError& error) {
  switch (error.kind) {
  case predict::PredictErrorKind::NoApiKey:
    return "没有 API 密钥：填进上面的「API 密钥」框，或设环境变量 " + shown_detail(error.detail);
  case predict::PredictErrorKind::Runtime:
    return with_detail("测试线程没能启动", error.detail);
  case predict::PredictErrorKind::Api:
    return with_detail("请求没有成功", error.detail);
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
