// SentenceScorer: the neural rescorer as the re-ranking worker calls it. It has no engine slot:
// Engine::install_rescorer moves it into the worker thread, which alone calls it and drops it
// when the worker ends. An implementation guards its own cached state.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::core {

class SentenceScorer {
public:
  virtual ~SentenceScorer() = default;

  // One score per text, in order: the natural-log likelihood of the text after `context`.
  // Fewer scores (an empty list) mean that scoring failed.
  virtual std::vector<double> score(std::string_view context,
                                    std::span<const std::string> texts) = 0;
};

} // namespace kestrune::core
