// The connection test against a loopback chat service: success with the configured model and
// the trimmed reply, no key, the time-out, an HTTP error and a blank answer.
#include "kestrune/predict/connection_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/loopback_server.h"
#include "tests/support/scoped_env.h"

namespace kestrune::predict::connection_test_test {
namespace {

using test_support::CannedReply;
using test_support::chat_reply;
using test_support::LoopbackServer;
using test_support::RecordedRequest;
using ::testing::HasSubstr;

class ConnectionTest : public ::testing::Test {
protected:
  ConnectionTest() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY", "KESTRUNE_API_KEY"}) {
      unset_.push_back(std::make_unique<testing::ScopedEnv>(name, std::nullopt));
    }
  }

  static platform::PredictConfig config_for(const LoopbackServer& service) {
    platform::PredictConfig config;
    config.base_url = service.url();
    config.model = "loopback-model";
    config.api_key = "sk-connection-test";
    config.enabled = false; // the test does not look at it
    return config;
  }

  // Polls until the outcome arrives (a real exchange over the loopback service).
  static ConnectionTestOutcome wait(ConnectionTestReceiver& receiver) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto outcome = poll_connection_test(receiver)) {
        return std::move(*outcome);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "no outcome";
    return std::unexpected(PredictError{});
  }

private:
  std::vector<std::unique_ptr<testing::ScopedEnv>> unset_;
};

TEST_F(ConnectionTest, SendsOneMinimalRequestAndReportsTheConfiguredModel) {
  LoopbackServer service(
      [](const RecordedRequest&) { return CannedReply{.body = chat_reply("  not even JSON \n")}; });
  auto test = start_connection_test(config_for(service));
  ASSERT_TRUE(test.has_value()) << to_string(test.error());
  const ConnectionTestOutcome outcome = wait(*test);
  ASSERT_TRUE(outcome.has_value()) << to_string(outcome.error());
  EXPECT_EQ(outcome->model, "loopback-model");
  EXPECT_EQ(outcome->reply, "not even JSON");
  EXPECT_GE(outcome->elapsed.count(), 0);

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-connection-test");
  EXPECT_THAT(requests[0].body, HasSubstr("你是输入法的连通性测试。"));
  EXPECT_THAT(requests[0].body, HasSubstr(R"(回复 JSON 对象 {\"ok\": true}，不要别的内容。)"));
  EXPECT_THAT(requests[0].body, HasSubstr(R"("max_tokens":32)"));
  EXPECT_EQ(kConnectionTestSystem.size(), 36u);
  EXPECT_EQ(kConnectionTestUser.size(), 55u);
  // One outcome only.
  EXPECT_FALSE(poll_connection_test(*test).has_value());
}

TEST_F(ConnectionTest, WithoutAKeyItFailsAtOnceWithoutARequest) {
  LoopbackServer service(
      [](const RecordedRequest&) { return CannedReply{.body = chat_reply("x")}; });
  platform::PredictConfig config = config_for(service);
  config.api_key.reset();
  const auto test = start_connection_test(config);
  ASSERT_FALSE(test.has_value());
  EXPECT_EQ(to_string(test.error()),
            "no API key: set `api_key` in config or the `KESTRUNE_API_KEY` environment variable");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(ConnectionTest, FailuresOfTheExchangeComeBackAsTheirErrors) {
  struct Case {
    CannedReply reply;
    std::uint64_t timeout_ms;
    std::string text; // the display text, or its start
  };
  const Case cases[] = {
      {{.body = chat_reply("late"), .delay = std::chrono::milliseconds(3000)},
       1,
       "API request timed out after 1 ms"},
      {{.status = 500, .body = R"({"error":{"message":"boom"}})"}, 10000, "API request failed: "},
      {{.body = chat_reply(" \n ")}, 10000, "API returned no usable content"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LoopbackServer service([reply = c.reply](const RecordedRequest&) { return reply; });
    platform::PredictConfig config = config_for(service);
    config.timeout_ms = c.timeout_ms;
    auto test = start_connection_test(config);
    ASSERT_TRUE(test.has_value());
    const ConnectionTestOutcome outcome = wait(*test);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_THAT(to_string(outcome.error()), ::testing::StartsWith(c.text));
  }
}

TEST(ConnectionTestTime, ElapsedMillisecondsRoundDown) {
  EXPECT_EQ(elapsed_milliseconds(std::chrono::microseconds(1999600)), 1999u);
  EXPECT_EQ(elapsed_milliseconds(std::chrono::nanoseconds(812'999'999)), 812u);
  EXPECT_EQ(elapsed_milliseconds(std::chrono::nanoseconds(0)), 0u);
}

} // namespace
} // namespace kestrune::predict::connection_test_test
