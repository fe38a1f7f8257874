// GlossFiller: the engine's GlossFallback when the cloud is on. It hands each committed word
// that no glossary knows to the gloss worker on the thread "kestrune-gloss" and takes back the
// glosses filled so far, never waiting. Dropping it closes both channels, and the worker ends
// by itself (after a chat request already under way).
//
//   auto filler = predict::spawn_gloss_filler(config.predict);
//   if (filler) engine.set_gloss_fallback(std::move(*filler));
#pragma once

#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "kestrune/base/channel.h"
#include "kestrune/core/engine/components/gloss_fallback.h"
#include "kestrune/platform/predict_config.h"
#include "kestrune/predict/gloss/worker.h"
#include "kestrune/predict/predict_error.h"

namespace kestrune::predict {

class GlossFiller final : public core::GlossFallback {
public:
  GlossFiller(base::Sender<GlossRequest> requests, base::Receiver<core::GlossResult> results);

  bool is_enabled() const override { return true; }
  void request(core::Language language, std::string_view word) override;
  std::vector<core::GlossResult> take_results() override;

private:
  base::Sender<GlossRequest> requests_;
  base::Receiver<core::GlossResult> results_;
};

// Resolves the key (none: NoApiKey naming `api_key_env`, and nothing is started), builds the
// chat client and starts the worker thread (Runtime when it cannot start).
std::expected<std::unique_ptr<GlossFiller>, PredictError>
spawn_gloss_filler(const platform::PredictConfig& config);

// The body of the thread: the worker loop, and an ERROR event if it could not run.
void gloss_thread_main(GlossWorker worker);

// Everything the worker has sent so far, oldest first; never waits.
std::vector<core::GlossResult> drain_gloss_results(base::Receiver<core::GlossResult>& results);

} // namespace kestrune::predict
