// The cloud error's texts, and starting the workers in a build without the chat client: no
// key is reported as such, a key gets as far as the missing client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrune/base/env.h"
#include "kestrune/predict/cloud_workers.h"
#include "kestrune/predict/predict_error.h"

namespace kestrune::predict {
namespace {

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

// A variable name no other test touches, unset for the test and restored after.
class CloudWorkersTest : public ::testing::Test {
protected:
  static constexpr const char* kVariable = "KESTRUNE_PREDICT_TEST_KEY";
  void SetUp() override { base::unset_env(kVariable); }
  void TearDown() override { base::unset_env(kVariable); }

  platform::PredictConfig config() const {
    platform::PredictConfig config;
    config.enabled = true;
    config.api_key_env = kVariable;
    return config;
  }
};

TEST_F(CloudWorkersTest, WithoutAKeyBothFailWithNoApiKeyNamingTheVariable) {
  auto no_key = config();
  no_key.api_key = "   "; // blank counts as absent
  const PredictError expected{.kind = PredictErrorKind::NoApiKey, .detail = kVariable};

  auto predictor = spawn_cloud_predictor(no_key);
  ASSERT_FALSE(predictor.has_value());
  EXPECT_EQ(predictor.error(), expected);
  auto filler = spawn_gloss_filler(no_key);
  ASSERT_FALSE(filler.has_value());
  EXPECT_EQ(filler.error(), expected);
}

TEST_F(CloudWorkersTest, WithAKeyBothReportTheMissingClient) {
  auto in_config = config();
  in_config.api_key = "sk-test";
  auto in_environment = config();
  base::set_env(kVariable, "sk-env");

  for (const auto& c : {in_config, in_environment}) {
    auto predictor = spawn_cloud_predictor(c);
    ASSERT_FALSE(predictor.has_value());
    EXPECT_EQ(to_string(predictor.error()),
              "failed to start async runtime: the cloud client is not available in this build");
    auto filler = spawn_gloss_filler(c);
    ASSERT_FALSE(filler.has_value());
    EXPECT_EQ(filler.error().kind, PredictErrorKind::Runtime);
    // The key never shows in the text.
    EXPECT_THAT(to_string(filler.error()), ::testing::Not(::testing::HasSubstr("sk-")));
  }
}

} // namespace
} // namespace kestrune::predict
