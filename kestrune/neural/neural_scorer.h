// NeuralScorer: a loaded character model scoring whole-sentence candidates after the text
// before the caret. A score is the sum of the natural-log probabilities of the text's
// characters (no end-of-text term), so longer texts score lower.
//
// All texts of a call run as one batch; the left context runs once into a one-entry prefix
// cache and is reused by every row and by later calls with the same prefix. The cache's mutex
// is the rescorer's only lock.
//
//   auto scores = scorer.score("我想", texts);   // or NeuralError
//   engine.install_rescorer(into_sentence_scorer(std::move(scorer_ptr)));
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/core/engine/components/sentence_scorer.h"
#include "kestrune/format/container.h"
#include "kestrune/neural/char_decoder.h"
#include "kestrune/neural/neural_error.h"
#include "kestrune/neural/vocab.h"

namespace kestrune::neural {

struct CachedPrefix {
  std::vector<std::uint32_t> ids; // possibly none
  PrefixState state;              // recorded from exactly these ids
};

struct PrefixCache {
  std::mutex mutex;
  std::optional<CachedPrefix> entry;
  std::uint64_t prefix_runs = 0; // how often a prefix was run, for tests and benchmarks
};

class NeuralScorer {
public:
  NeuralScorer(CharDecoder decoder, std::optional<format::Metadata> metadata, Vocab vocab)
      : decoder_(std::move(decoder)), metadata_(std::move(metadata)), vocab_(std::move(vocab)) {}
  NeuralScorer(const NeuralScorer&) = delete;
  NeuralScorer& operator=(const NeuralScorer&) = delete;

  // One score per text, in order; Model for a failure of the network, memory that runs out or
  // a score that is not finite. No texts: an empty list, without a lock or a run.
  std::expected<std::vector<double>, NeuralError> score(std::string_view context,
                                                        std::span<const std::string> texts) const;

  // score as the engine's SentenceScorer wants it: a failure is logged (WARN
  // "神经重打分失败，本次不用") and gives an empty list.
  std::vector<double> score_texts(std::string_view context,
                                  std::span<const std::string> texts) const;

  const CharDecoder& decoder() const { return decoder_; }
  const std::optional<format::Metadata>& metadata() const { return metadata_; }
  const Vocab& vocab() const { return vocab_; }

  // The cached prefix's ids (none before the first call) and the number of prefix runs.
  std::optional<std::vector<std::uint32_t>> cached_prefix_ids() const;
  std::uint64_t prefix_runs() const;

private:
  std::expected<std::vector<double>, NeuralError>
  score_in_memory(std::string_view context, std::span<const std::string> texts) const;

  CharDecoder decoder_;
  std::optional<format::Metadata> metadata_;
  Vocab vocab_;
  mutable PrefixCache prefix_cache_;
};

// The scorer boxed as the engine's SentenceScorer (its score is score_texts).
std::unique_ptr<core::SentenceScorer> into_sentence_scorer(std::unique_ptr<NeuralScorer> scorer);

// Each text's ids, cut to its last `positions` - 1 (with one position, every text is empty).
std::vector<std::vector<std::uint32_t>>
encode_candidates(std::span<const std::string> texts, const Vocab& vocab, std::uint64_t positions);

// Row k's first ids[k].size() entries of `rows` (rows of `width` floats), each widened to 64
// bits and added in order from -0.0.
std::vector<double> sum_candidate_log_probs(std::span<const std::vector<std::uint32_t>> ids,
                                            std::span<const float> rows, std::size_t width);

} // namespace kestrune::neural
