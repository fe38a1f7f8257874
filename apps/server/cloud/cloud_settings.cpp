/*
 * Fills both cloud slots of the engine from the settings. With prediction disabled both get no-op
 * objects and the call returns early; otherwise the predictor and the gloss filler are spawned one
 * after the other, and a spawn that fails is logged and puts a no-op object into its own slot
 * alone.
 */
#include "apps/server/cloud/cloud_settings.h"

#include <memory>

#include "kestrune/base/log.h"
#include "kestrune/predict/cloud_predictor.h"
#include "kestrune/predict/gloss/cloud_gloss_filler.h"

namespace kestrune::server {

namespace {
constexpr const char* kTarget = "kestrune_windows_server::dispatch::reload";
} // namespace

void apply_predict_config(core::Engine& engine, const platform::PredictConfig& config) {
  if (!config.enabled) {
    base::log_info(kTarget, "云联想未开启（[predict] enabled = false）");
    engine.set_predictor(std::make_unique<core::NoopPredictor>());
    engine.set_gloss_fallback(std::make_unique<core::NoopGlossFallback>());
    return;
  }

  if (auto predictor = predict::spawn_cloud_predictor(config)) {
    engine.set_predictor(std::move(*predictor));
    base::log_info(kTarget, "云联想已接入", {{"model", config.model}});
  } else {
    base::log_warn(kTarget, "云联想接入失败（缺 API key？），退回本地候选",
                   {{"error", predict::to_string(predictor.error())}});
    // Needed on failure too: without it a reload with unusable settings would leave the predictor
    // of the earlier ones in the slot.
    engine.set_predictor(std::make_unique<core::NoopPredictor>());
  }

  // Tried even when the predictor failed: each reports its own failure.
  if (auto filler = predict::spawn_gloss_filler(config)) {
    engine.set_gloss_fallback(std::move(*filler));
  } else {
    base::log_warn(kTarget, "释义兜底未启用", {{"error", predict::to_string(filler.error())}});
    engine.set_gloss_fallback(std::make_unique<core::NoopGlossFallback>());
  }
}

} // namespace kestrune::server
