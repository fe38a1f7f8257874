#include "kestrune/predict/cloud_workers.h"

namespace kestrune::predict {

namespace {

// What both workers need before they could start: the key, and a chat client to use it with.
PredictError start_error(const platform::PredictConfig& config) {
  if (!platform::resolve_api_key(config)) {
    return PredictError{.kind = PredictErrorKind::NoApiKey, .detail = config.api_key_env};
  }
  return PredictError{.kind = PredictErrorKind::Runtime, .detail = kNoCloudClientText};
}

} // namespace

std::expected<std::unique_ptr<core::Predictor>, PredictError>
spawn_cloud_predictor(const platform::PredictConfig& config) {
  return std::unexpected(start_error(config));
}

std::expected<std::unique_ptr<core::GlossFallback>, PredictError>
spawn_gloss_filler(const platform::PredictConfig& config) {
  return std::unexpected(start_error(config));
}

} // namespace kestrune::predict
