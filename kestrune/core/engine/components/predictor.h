// Predictor: the cloud prediction service as the engine drives it, and NoopPredictor, the
// disabled predictor of a fresh engine. Requests are queued and answered later, or never;
// nothing here waits for the network.
#pragma once

#include <optional>

#include "kestrune/core/engine/components/predict_records.h"

namespace kestrune::core {

class Predictor {
public:
  virtual ~Predictor() = default;

  virtual PredictSettings settings() const = 0;
  // Queues the request and returns at once.
  virtual void request(PredictRequest request) = 0;
  // A finished answer, if one arrived since the last call; never waits.
  virtual std::optional<PredictResult> take_result() = 0;
  // False: no cloud request is built at all.
  virtual bool is_enabled() const = 0;
};

class NoopPredictor final : public Predictor {
public:
  // The defaults of the [predict] section.
  PredictSettings settings() const override {
    return PredictSettings{
        .lookback = 64, .lookahead = 32, .slots = 2, .max_items = 4, .sentence = true};
  }
  void request(PredictRequest) override {}
  std::optional<PredictResult> take_result() override { return std::nullopt; }
  bool is_enabled() const override { return false; }
};

} // namespace kestrune::core
