// CloudPredictor: the engine's Predictor when the cloud is on. It hands each request to the
// prediction worker on the thread "kestrune-predict" and takes back the finished results,
// never waiting on either side. Dropping it closes both channels, and the worker ends by
// itself (after a chat request already under way).
//
//   auto predictor = predict::spawn_cloud_predictor(config.predict);
//   if (predictor) engine.set_predictor(std::move(*predictor));
//   else log(to_string(predictor.error()));        // NoApiKey, or Runtime
#pragma once

#include <expected>
#include <memory>
#include <optional>

#include "kestrune/base/channel.h"
#include "kestrune/core/engine/components/predictor.h"
#include "kestrune/platform/predict_config.h"
#include "kestrune/predict/predict_error.h"
#include "kestrune/predict/worker.h"

namespace kestrune::predict {

class CloudPredictor final : public core::Predictor {
public:
  CloudPredictor(base::Sender<core::PredictRequest> requests,
                 base::Receiver<core::PredictResult> results, core::PredictSettings settings);

  core::PredictSettings settings() const override { return settings_; }
  void request(core::PredictRequest request) override;
  std::optional<core::PredictResult> take_result() override;
  bool is_enabled() const override { return true; }

private:
  base::Sender<core::PredictRequest> requests_;
  base::Receiver<core::PredictResult> results_;
  core::PredictSettings settings_;
};

// What the engine reads of [predict]: lookback, lookahead, slots, max(slots, 1) + 2 words at
// most (saturating), sentence.
core::PredictSettings predict_settings(const platform::PredictConfig& config);

// Resolves the key (none: NoApiKey naming `api_key_env`, and nothing is started), builds the
// chat client and starts the worker thread (Runtime when it cannot start). Does not look at
// `enabled`.
std::expected<std::unique_ptr<CloudPredictor>, PredictError>
spawn_cloud_predictor(const platform::PredictConfig& config);

// The body of the thread: the worker loop, and an ERROR event if it could not run.
void predict_thread_main(PredictWorker worker);

} // namespace kestrune::predict
