// The settings side of the connection test against a loopback chat service: its result texts,
// and a cancelled task.
#include "apps/settings/core/connection_test_task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "settings_test_support.h"
#include "tests/support/loopback_server.h"

namespace kestrune::settings::connection_task_test {
namespace {

using namespace settings_test_support;
using test_support::CannedReply;
using test_support::chat_reply;
using test_support::LoopbackServer;
using test_support::RecordedRequest;

// The key goes into the config itself, so these requests do not depend on KESTRUNE_API_KEY in the
// environment. Fields not set here keep their defaults.
platform::PredictConfig predict_for(const LoopbackServer& service) {
  platform::PredictConfig predict;
  predict.base_url = service.url();
  predict.api_key = "sk-task";
  return predict;
}

TEST(SettingsConnectionTask, AnswersWithTheResultTexts) {
  // Both spellings of the proxy variable are cleared, so that a proxy set on the machine running
  // the test does not come between the client and the loopback service.
  ScopedEnv proxy("HTTP_PROXY", std::nullopt);
  ScopedEnv lower_proxy("http_proxy", std::nullopt);
  LoopbackServer service(
      [](const RecordedRequest&) { return CannedReply{.body = chat_reply("{\"ok\": true}")}; });
  // The task asks this callable whether it has been cancelled; a constant false lets it run to its
  // result.
  const auto never = [] { return false; };
  const auto result = connection_test_task(predict_for(service), never);
  ASSERT_TRUE(result.has_value()) << result.error();
  // The elapsed time is real and differs from run to run, so the pattern leaves the number open
  // while the rest of the text must match in full. The exact format is pinned below with a fixed
  // 812 ms.
  EXPECT_TRUE(
      std::regex_match(*result, std::regex("连接成功：模型 deepseek-v4-flash，耗时 [0-9]+ ms")))
      << *result;

  EXPECT_EQ(connection_success_text({"deepseek-v4-flash", "{}", std::chrono::milliseconds(812)}),
            "连接成功：模型 deepseek-v4-flash，耗时 812 ms");

  // The variable has to be cleared as well as the config's key, because a key found in the
  // environment would let the request go through.
  ScopedEnv no_key("KESTRUNE_API_KEY", std::nullopt);
  platform::PredictConfig without = predict_for(service);
  without.api_key.reset();
  EXPECT_EQ(connection_test_task(without, never),
            std::unexpected(std::string(
                "没有 API 密钥：填进上面的「API 密钥」框，或设环境变量 KESTRUNE_API_KEY")));
  // An empty api_key_env names the default variable, which is the one read.
  without.api_key_env = "";
  EXPECT_EQ(connection_test_task(without, never),
            std::unexpected(std::string(
                "没有 API 密钥：填进上面的「API 密钥」框，或设环境变量 KESTRUNE_API_KEY")));
}

TEST(SettingsConnectionTask, FailuresAreToldInChinese) {
  using predict::PredictError;
  using predict::PredictErrorKind;
  // The meaning of detail depends on the kind: for NoApiKey it is the name of the variable to set,
  // for Runtime and Api it is the message put after the colon. Timeout uses timeout_ms instead,
  // and NoContent needs neither.
  const std::pair<PredictError, std::string_view> cases[] = {
      {{.kind = PredictErrorKind::NoApiKey, .detail = "MY_KEY"},
       "没有 API 密钥：填进上面的「API 密钥」框，或设环境变量 MY_KEY"},
      {{.kind = PredictErrorKind::Runtime, .detail = "Resource temporarily unavailable"},
       "测试线程没能启动：Resource temporarily unavailable"},
      {{.kind = PredictErrorKind::Api, .detail = "HTTP 401: invalid key"},
       "请求没有成功：HTTP 401: invalid key"},
      {{.kind = PredictErrorKind::Timeout, .timeout_ms = 1}, "1 ms 内没有回应"},
      {{.kind = PredictErrorKind::NoContent}, "服务的回答是空的"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(connection_error_text(error), text);
  }
}

// A service's message is outside text: the line keeps the program's words first and shows no
// control or bidirectional character of the service's.
TEST(SettingsConnectionTask, TheServicesMessageLosesItsControlAndBidiCharacters) {
  using predict::PredictError;
  using predict::PredictErrorKind;
  // Bidirectional and control characters vanish without a replacement, while tab, CR and LF each
  // become a blank: "a\tb\r\nc" gives "a b  c", with two blanks for CR and LF. When nothing is
  // left of the detail, the colon goes too, and a line break at the end leaves no trailing blank.
  const std::pair<PredictError, std::string_view> cases[] = {
      {{.kind = PredictErrorKind::Api,
        .detail = "HTTP 401: bad key \u202Egnp.exe\u202C \u0085 \u2066x\u2069 \u009B31m end"},
       "请求没有成功：HTTP 401: bad key gnp.exe  x 31m end"},
      {{.kind = PredictErrorKind::Api, .detail = "a\tb\r\nc\x01\x7F\uFFFE"},
       "请求没有成功：a b  c"},
      {{.kind = PredictErrorKind::Api, .detail = "\u202E\u202C"}, "请求没有成功"},
      {{.kind = PredictErrorKind::Runtime, .detail = "no\u202Ethreads\n"},
       "测试线程没能启动：nothreads"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(connection_error_text(error), text);
  }

  ScopedEnv proxy("HTTP_PROXY", std::nullopt);
  ScopedEnv lower_proxy("http_proxy", std::nullopt);
  LoopbackServer service([](const RecordedRequest&) {
    return CannedReply{.status = 401,
                       .body = R"({"error": {"message": "bad key \u202egnp.exe\u202c \u0085 !"}})"};
  });
  EXPECT_EQ(connection_test_task(predict_for(service), [] { return false; }),
            std::unexpected(std::string("请求没有成功：HTTP 401: bad key gnp.exe  !")));
}

// The request itself succeeds here, but an answer of blanks gets the same text as
// PredictErrorKind::NoContent.
TEST(SettingsConnectionTask, ABlankAnswerIsAFailure) {
  ScopedEnv proxy("HTTP_PROXY", std::nullopt);
  ScopedEnv lower_proxy("http_proxy", std::nullopt);
  LoopbackServer service(
      [](const RecordedRequest&) { return CannedReply{.body = chat_reply("  ")}; });
  EXPECT_EQ(connection_test_task(predict_for(service), [] { return false; }),
            std::unexpected(std::string("服务的回答是空的")));
}

// Cancellation is reported from the first question on, while the reply is held back for two
// seconds, so a finished answer cannot get in ahead of it.
TEST(SettingsConnectionTask, ACancelledTaskSaysSo) {
  LoopbackServer service([](const RecordedRequest&) {
    return CannedReply{.body = chat_reply("late"), .delay = std::chrono::milliseconds(2000)};
  });
  EXPECT_EQ(connection_test_task(predict_for(service), [] { return true; }),
            std::unexpected(std::string("已取消")));
}

} // namespace
} // namespace kestrune::settings::connection_task_test
