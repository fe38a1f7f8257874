// Starting the two cloud workers from [predict]: the prediction worker, installed as the
// engine's Predictor, and the gloss fall-back worker, installed as its GlossFallback.
//
//   auto predictor = predict::spawn_cloud_predictor(config.predict);
//   if (predictor) engine.set_predictor(std::move(*predictor));
//
// Both need an API key (platform::resolve_api_key) and fail without one. This build has no
// chat client: with a key they fail too, with a Runtime error saying so, and the caller keeps
// its no-op slots.
#pragma once

#include <expected>
#include <memory>

#include "kestrune/core/engine/components/gloss_fallback.h"
#include "kestrune/core/engine/components/predictor.h"
#include "kestrune/platform/predict_config.h"
#include "kestrune/predict/predict_error.h"

namespace kestrune::predict {

// The Runtime detail while this build has no chat client.
inline constexpr const char* kNoCloudClientText = "the cloud client is not available in this build";

std::expected<std::unique_ptr<core::Predictor>, PredictError>
spawn_cloud_predictor(const platform::PredictConfig& config);

std::expected<std::unique_ptr<core::GlossFallback>, PredictError>
spawn_gloss_filler(const platform::PredictConfig& config);

} // namespace kestrune::predict
