// Starting the two cloud workers and their engine-side handles: the cloud error's texts, no
// key, the settings handed to the engine, a real worker thread answering through the loopback
// service, and handles whose worker is gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "kestrune/base/log.h"
#include "kestrune/predict/cloud_predictor.h"
#include "kestrune/predict/gloss/cloud_gloss_filler.h"
#include "kestrune/predict/predict_error.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scoped_env.h"

namespace kestrune::predict::cloud_workers_test {
namespace {

using test_support::CannedReply;
using test_support::chat_reply;
using test_support::LoopbackServer;
using test_support::RecordedRequest;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kVariable = "KESTRUNE_PREDICT_TEST_KEY";

// Waits for `condition` on a real worker thread, at most ten seconds.
template <class F> bool within_seconds(F condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class CloudWorkersTest : public ::testing::Test {
protected:
  CloudWorkersTest() {
    for (const char* name : {kVariable, "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
      env_.push_back(std::make_unique<testing::ScopedEnv>(name, std::nullopt));
    }
  }

  static platform::PredictConfig config() {
    platform::PredictConfig config;
    config.enabled = true;
    config.api_key_env = kVariable;
    return config;
  }

private:
  std::vector<std::unique_ptr<testing::ScopedEnv>> env_;
};

TEST(PredictError, DisplayTexts) {
  const std::vector<std::pair<PredictError, std::string>> cases = {
      {{.kind = PredictErrorKind::NoApiKey, .detail = "KESTRUNE_API_KEY"},
       "no API key: set `api_key` in config or the `KESTRUNE_API_KEY` environment variable"},
      {{.kind = PredictErrorKind::Runtime, .detail = "out of threads"},
       "failed to start async runtime: out of threads"},
      {{.kind = PredictErrorKind::Api, .detail = "HTTP 500"}, "API request failed: HTTP 500"},
      {{.kind = PredictErrorKind::Timeout, .timeout_ms = 5000},
       "API request timed out after 5000 ms"},
      {{.kind = PredictErrorKind::NoContent}, "API returned no usable content"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(to_string(error), text);
  }
}

TEST_F(CloudWorkersTest, WithoutAKeyNeitherStartsAndTheErrorNamesTheVariable) {
  base::ScopedLogCapture logs;
  platform::PredictConfig no_key = config();
  no_key.api_key = "  \t ";
  const PredictError expected{.kind = PredictErrorKind::NoApiKey, .detail = kVariable};
  auto predictor = spawn_cloud_predictor(no_key);
  ASSERT_FALSE(predictor.has_value());
  EXPECT_EQ(predictor.error(), expected);
  auto filler = spawn_gloss_filler(no_key);
  ASSERT_FALSE(filler.has_value());
  EXPECT_EQ(filler.error(), expected);
  EXPECT_TRUE(logs->records().empty());
}

TEST_F(CloudWorkersTest, TheEngineSeesTheSectionsBoundsWithRoomForCloudWords) {
  const struct {
    std::uint64_t slots;
    std::uint64_t max_items;
  } cases[] = {
      {0, 3},
      {1, 3},
      {2, 4},
      {5, 7},
      {9, 11},
      {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()}};
  for (const auto& c : cases) {
    platform::PredictConfig section = config();
    section.slots = c.slots;
    section.lookback = 10;
    section.lookahead = 3;
    section.sentence = false;
    EXPECT_EQ(predict_settings(section), (core::PredictSettings{.lookback = 10,
                                                                .lookahead = 3,
                                                                .slots = c.slots,
                                                                .max_items = c.max_items,
                                                                .sentence = false}))
        << c.slots;
  }
}

TEST_F(CloudWorkersTest, APredictorAnswersThroughItsWorkerThread) {
  LoopbackServer service([](const RecordedRequest&) {
    return CannedReply{.status = 200,
                       .body = chat_reply(R"({"words":[{"text":"泥嚎","pinyin":"ni hao"}],)"
                                          R"("sentence":"你好世界"})")};
  });
  base::ScopedLogCapture logs;
  platform::PredictConfig section = config();
  // User information in the address is neither sent nor logged.
  section.base_url = "http://me:sk-in-url@127.0.0.1:" + std::to_string(service.port());
  section.debounce_ms = 0;
  testing::ScopedEnv key(kVariable, "sk-worker-test");

  auto predictor = spawn_cloud_predictor(section);
  ASSERT_TRUE(predictor.has_value()) << to_string(predictor.error());
  EXPECT_TRUE((*predictor)->is_enabled());
  EXPECT_EQ((*predictor)->take_result(), std::nullopt);
  (*predictor)
      ->request(core::PredictRequest{.pinyin = "ni'hao",
                                     .letters = "nihao",
                                     .local_candidates = {"你好"},
                                     .sequence = 41,
                                     .max_items = 4,
                                     .want_sentence = true});
  std::optional<core::PredictResult> result;
  ASSERT_TRUE(within_seconds([&] { return (result = (*predictor)->take_result()).has_value(); }));
  EXPECT_EQ(result->sequence, 41u);
  ASSERT_EQ(result->words.size(), 1u);
  EXPECT_EQ(result->words[0].text, "泥嚎");
  EXPECT_EQ(result->sentence, "你好世界");
  EXPECT_EQ(service.requests().at(0).header("Authorization"), "Bearer sk-worker-test");

  const auto started = logs->with_message("云联想已启用");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].target, "kestrune_predict::cloud_predictor");
  EXPECT_EQ(*started[0].field("base_url"), service.url());
  EXPECT_EQ(*started[0].field("model"), "deepseek-v4-flash");
  EXPECT_EQ(*started[0].field("lookback"), "64");
  EXPECT_EQ(*started[0].field("lookahead"), "32");
  for (const auto& record : logs->records()) {
    for (const auto& field : record.fields) {
      EXPECT_THAT(field.value, Not(HasSubstr("sk-"))) << record.message;
    }
  }
}

TEST_F(CloudWorkersTest, AGlossFillerAnswersThroughItsWorkerThread) {
  LoopbackServer service([](const RecordedRequest&) {
    return CannedReply{
        .status = 200,
        .body = chat_reply(R"({"items":[{"w":"开发","pos":"v.","senses":[{"t":"develop"}]}]})")};
  });
  base::ScopedLogCapture logs;
  platform::PredictConfig section = config();
  section.base_url = service.url();
  section.api_key = "sk-plain-in-config";

  auto filler = spawn_gloss_filler(section);
  ASSERT_TRUE(filler.has_value()) << to_string(filler.error());
  EXPECT_TRUE((*filler)->is_enabled());
  EXPECT_EQ(logs->with_message("释义兜底已启用").size(), 1u);
  (*filler)->request(core::Language::English, "开发");
  std::vector<core::GlossResult> results;
  // The batch closes 1.5 s after the word was received.
  ASSERT_TRUE(within_seconds([&] {
    for (auto& result : (*filler)->take_results()) {
      results.push_back(std::move(result));
    }
    return !results.empty();
  }));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].word, "开发");
  EXPECT_EQ(results[0].translation.senses.at(0).text, "develop");
  EXPECT_THAT(service.requests().at(0).body, HasSubstr(R"("max_tokens":600,)"));
}

TEST_F(CloudWorkersTest, HandlesWhoseWorkerIsGoneDropRequestsWithAWarning) {
  base::ScopedLogCapture logs;
  {
    auto [requests, gone] = base::make_channel<core::PredictRequest>();
    auto [results_sender, results] = base::make_channel<core::PredictResult>();
    { auto dropped = std::move(gone); }
    CloudPredictor predictor(std::move(requests), std::move(results), core::PredictSettings{});
    predictor.request(core::PredictRequest{});
    predictor.request(core::PredictRequest{});
    EXPECT_EQ(predictor.take_result(), std::nullopt);
  }
  {
    auto [requests, gone] = base::make_channel<GlossRequest>();
    auto [results_sender, results] = base::make_channel<core::GlossResult>();
    { auto dropped = std::move(gone); }
    GlossFiller filler(std::move(requests), std::move(results));
    filler.request(core::Language::English, "开发");
    EXPECT_TRUE(filler.take_results().empty());
  }
  const auto predictor_warnings = logs->with_message("联想线程已退出，请求被丢弃");
  ASSERT_EQ(predictor_warnings.size(), 2u);
  EXPECT_EQ(predictor_warnings[0].level, base::LogLevel::Warn);
  EXPECT_EQ(predictor_warnings[0].target, "kestrune_predict::cloud_predictor");
  const auto filler_warnings = logs->with_message("释义兜底线程已退出，请求被丢弃");
  ASSERT_EQ(filler_warnings.size(), 1u);
  EXPECT_EQ(filler_warnings[0].target, "kestrune_predict::gloss::cloud_gloss_filler");
}

} // namespace
} // namespace kestrune::predict::cloud_workers_test
