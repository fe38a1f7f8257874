// GlossFallback: the cloud worker that fills glosses no glossary holds, and NoopGlossFallback.
// Answers carry no request generation: they are filed by word whenever they arrive.
#pragma once

#include <string_view>
#include <vector>

#include "kestrune/core/candidate/language.h"
#include "kestrune/core/engine/components/predict_records.h"

namespace kestrune::core {

class GlossFallback {
public:
  virtual ~GlossFallback() = default;

  virtual bool is_enabled() const = 0;
  // Asks for the gloss of `word` in `language`; returns at once.
  virtual void request(Language language, std::string_view word) = 0;
  // The glosses filled since the last call, oldest first; never waits.
  virtual std::vector<GlossResult> take_results() = 0;
};

class NoopGlossFallback final : public GlossFallback {
public:
  bool is_enabled() const override { return false; }
  void request(Language, std::string_view) override {}
  std::vector<GlossResult> take_results() override { return {}; }
};

} // namespace kestrune::core
