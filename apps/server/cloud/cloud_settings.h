// Filling the engine's two cloud slots (the Predictor and the GlossFallback) from [predict]:
// the cloud workers when the section is on and they can start, the no-op objects otherwise.
// Runs at start-up and whenever hot reload finds that [predict] changed; each run replaces
// both slots, which stops the workers that were there before.
#pragma once

#include "kestrune/core/engine/engine.h"
#include "kestrune/platform/predict_config.h"

namespace kestrune::server {

// Never fails: every failure is logged and leaves a no-op slot.
void apply_predict_config(core::Engine& engine, const platform::PredictConfig& config);

} // namespace kestrune::server
