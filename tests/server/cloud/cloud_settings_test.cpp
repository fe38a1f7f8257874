// Filling the engine's two cloud slots from [predict]: off, on without a key, on with a key
// (both workers start), and a changed section replacing the workers with new ones.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "apps/server/cloud/cloud_settings.h"
#include "kestrune/base/log.h"
#include "tests/server/support/dispatcher_fixture.h"
#include "tests/support/scoped_env.h"

namespace kestrune::server::cloud_settings_test {
namespace {

constexpr const char* kVariable = "KESTRUNE_CLOUD_SETTINGS_TEST_KEY";
constexpr const char* kTarget = "kestrune_windows_server::dispatch::reload";

platform::PredictConfig section(bool enabled) {
  platform::PredictConfig config;
  config.enabled = enabled;
  config.api_key_env = kVariable;
  // Nothing is ever sent: no request reaches the workers in these tests.
  config.base_url = "http://127.0.0.1:9";
  return config;
}

TEST(CloudSettings, EachApplicationFillsBothSlots) {
  testing::ScopedEnv no_key(kVariable, std::nullopt);
  testing::DispatcherHarness h = testing::make_dispatcher();
  core::Engine& engine = h.dispatcher.engine;

  {
    base::ScopedLogCapture logs;
    apply_predict_config(engine, section(false));
    const auto off = logs->with_message("云联想未开启（[predict] enabled = false）");
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0].target, kTarget);
    EXPECT_FALSE(engine.prediction_enabled());
    EXPECT_FALSE(engine.gloss_fallback().is_enabled());
  }
  {
    base::ScopedLogCapture logs;
    apply_predict_config(engine, section(true));
    const auto failed = logs->with_message("云联想接入失败（缺 API key？），退回本地候选");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(*failed[0].field("error"),
              std::string("no API key: set `api_key` in config or the `") + kVariable +
                  "` environment variable");
    EXPECT_EQ(logs->with_message("释义兜底未启用").size(), 1u);
    EXPECT_FALSE(engine.prediction_enabled());
    EXPECT_FALSE(engine.gloss_fallback().is_enabled());
  }
  {
    testing::ScopedEnv key(kVariable, "sk-settings-test");
    base::ScopedLogCapture logs;
    platform::PredictConfig on = section(true);
    on.slots = 5;
    on.model = "some-model";
    const std::uint64_t generation = engine.generation;
    apply_predict_config(engine, on);
    const auto joined = logs->with_message("云联想已接入");
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].target, kTarget);
    EXPECT_EQ(*joined[0].field("model"), "some-model");
    EXPECT_EQ(logs->with_message("释义兜底已启用").size(), 1u);
    EXPECT_TRUE(engine.prediction_enabled());
    EXPECT_TRUE(engine.gloss_fallback().is_enabled());
    EXPECT_EQ(engine.predictor().settings().max_items, 7u);
    EXPECT_GT(engine.generation, generation); // answers of an older predictor are dropped

    // Switched off again: the workers' handles are dropped and the slots are no-ops.
    apply_predict_config(engine, section(false));
    EXPECT_FALSE(engine.prediction_enabled());
    EXPECT_FALSE(engine.gloss_fallback().is_enabled());
  }
}

} // namespace
} // namespace kestrune::server::cloud_settings_test
