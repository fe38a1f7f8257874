/*
 * Scores candidate texts after a left context by running them through the decoder as one padded
 * batch. score turns memory exceptions into errors around score_in_memory, which encodes the
 * texts, splits the context into a prefix and its last id, takes the prefix state from the
 * one-entry cache or records it anew, and sums the log probabilities of each row. score_texts and
 * the boxed scorer reduce a failure to a log line and an empty list. The cache is the state that
 * calls share, and its mutex is held for the whole decoder run.
 */
#include "kestrune/neural/neural_scorer.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>

#include "kestrune/base/log.h"

namespace kestrune::neural {

namespace {

constexpr std::string_view kScoreTarget = "kestrune_neural::core_scorer";

// Owns the scorer and forwards to score_texts, so the engine sees a failure as an empty list, not
// as an error.
class BoxedNeuralScorer final : public core::SentenceScorer {
public:
  explicit BoxedNeuralScorer(std::unique_ptr<NeuralScorer> scorer) : scorer_(std::move(scorer)) {}
  std::vector<double> score(std::string_view context, std::span<const std::string> texts) override {
    return scorer_->score_texts(context, texts);
  }

private:
  std::unique_ptr<NeuralScorer> scorer_;
};

} // namespace

std::vector<std::vector<std::uint32_t>>
encode_candidates(std::span<const std::string> texts, const Vocab& vocab, std::uint64_t positions) {
  const std::uint64_t keep = positions == 0 ? 0 : positions - 1;
  std::vector<std::vector<std::uint32_t>> encoded;
  encoded.reserve(texts.size());
  for (const std::string& text : texts) {
    std::vector<std::uint32_t> ids = encode_text(text, vocab);
    if (ids.size() > keep) {
      // Drops ids from the front, so a long text is scored on its tail: with 4 positions keep is
      // 3, and 5 ids lose their first 2.
      ids.erase(ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(keep));
    }
    encoded.push_back(std::move(ids));
  }
  return encoded;
}

std::vector<double> sum_candidate_log_probs(std::span<const std::vector<std::uint32_t>> ids,
                                            std::span<const float> rows, std::size_t width) {
  std::vector<double> sums;
  sums.reserve(ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k) {
    // -0.0 is the exact identity of floating-point addition, so a first term of -0.0 keeps its
    // sign; an empty text scores -0.0. Row k starts at k * width: with width 3, row 1 reads from
    // rows[3], and the padding after its ids is not added.
    double sum = -0.0;
    for (std::size_t t = 0; t < ids[k].size(); ++t) {
      sum += static_cast<double>(rows[k * width + t]);
    }
    sums.push_back(sum);
  }
  return sums;
}

std::expected<std::vector<double>, NeuralError>
NeuralScorer::score(std::string_view context, std::span<const std::string> texts) const {
  // The warm-up at load and every re-ranking allocate by the model's sizes: memory that runs
  // out is this call's failure, not the server's end.
  try {
    return score_in_memory(context, texts);
  } catch (const std::bad_alloc&) {
    return std::unexpected(NeuralError::model(std::string(kNoMemoryToScore)));
  } catch (const std::length_error&) {
    return std::unexpected(NeuralError::model(std::string(kNoMemoryToScore)));
  }
}

std::expected<std::vector<double>, NeuralError>
NeuralScorer::score_in_memory(std::string_view context, std::span<const std::string> texts) const {
  if (texts.empty()) {
    return std::vector<double>{};
  }
  const std::uint64_t positions = decoder_.config.context;
  // Without this, width would still be 1 and positions - width below would wrap to a huge number.
  if (positions == 0) {
    return std::unexpected(NeuralError::model("the model has no positions"));
  }
  // The boundary id goes first, so ctx is never empty and ctx.back() exists even for an empty
  // context.
  std::vector<std::uint32_t> ctx = {kBoundaryId};
  const std::vector<std::uint32_t> context_ids = encode_text(context, vocab_);
  ctx.insert(ctx.end(), context_ids.begin(), context_ids.end());
  const std::size_t n = ctx.size();

  const std::vector<std::vector<std::uint32_t>> candidates =
      encode_candidates(texts, vocab_, positions);
  std::size_t longest = 0;
  for (const auto& ids : candidates) {
    longest = std::max(longest, ids.size());
  }
  const std::size_t width = longest + 1; // G: the last context id, then the candidate

  // The prefix window: the context ids before the last one, of which only the last N - G fit
  // beside a row. G ≤ N since every candidate holds at most N - 1 ids.
  const std::uint64_t room = positions - width;
  // With 4 positions, 6 context ids counting the boundary, and width 3, room is 1 and start is 5 -
  // 1 = 4, so the prefix is the single id ctx[4]. The window depends on the longest candidate, so
  // the same context may need a new prefix run.
  const std::size_t start = n - 1 > room ? static_cast<std::size_t>(n - 1 - room) : 0;
  const std::vector<std::uint32_t> prefix(ctx.begin() + static_cast<std::ptrdiff_t>(start),
                                          ctx.end() - 1);

  TokenIds input{.rows = texts.size(),
                 .cols = width,
                 .values = std::vector<std::uint32_t>(texts.size() * width, kPaddingId)};
  TokenIds targets = input;
  std::vector<std::size_t> lengths;
  lengths.reserve(candidates.size());
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    // Input and targets are the same row shifted by one. For last context id c, candidate a b and
    // width 4, the input is c a b pad and the targets are a b pad pad, so the output at column t
    // is the probability of candidate id t.
    input.values[k * width] = ctx.back();
    std::copy(candidates[k].begin(), candidates[k].end(),
              input.values.begin() + static_cast<std::ptrdiff_t>(k * width + 1));
    std::copy(candidates[k].begin(), candidates[k].end(),
              targets.values.begin() + static_cast<std::ptrdiff_t>(k * width));
    lengths.push_back(candidates[k].size());
  }

  std::expected<std::vector<float>, std::string> rows;
  {
    std::lock_guard lock(prefix_cache_.mutex);
    std::optional<CachedPrefix>& entry = prefix_cache_.entry;
    // Compares the ids themselves, not the context text. If recording fails, the old entry stays
    // with its own matching ids; the run is counted either way.
    if (!entry || entry->ids != prefix) {
      auto state = record_prefix_state(decoder_, prefix);
      ++prefix_cache_.prefix_runs;
      if (!state) {
        return std::unexpected(NeuralError::model(std::move(state.error())));
      }
      entry = CachedPrefix{.ids = prefix, .state = std::move(*state)};
    }
    // Still under the lock, because the decoder reads the cached state through a pointer and
    // another call could replace the entry.
    rows = decoder_target_log_probs(decoder_, input, &entry->state, targets, lengths);
  }
  if (!rows) {
    return std::unexpected(NeuralError::model(std::move(rows.error())));
  }
  std::vector<double> scores = sum_candidate_log_probs(candidates, *rows, width);
  if (!std::all_of(scores.begin(), scores.end(), [](double s) { return std::isfinite(s); })) {
    // Weights gone wrong: the engine must keep its own order rather than sort by NaN.
    return std::unexpected(NeuralError::model("a score is not finite"));
  }
  return scores;
}

std::vector<double> NeuralScorer::score_texts(std::string_view context,
                                              std::span<const std::string> texts) const {
  auto scores = score(context, texts);
  if (!scores) {
    base::log_warn(kScoreTarget, "神经重打分失败，本次不用",
                   {{"error", to_string(scores.error())}});
    return {};
  }
  return std::move(*scores);
}

std::optional<std::vector<std::uint32_t>> NeuralScorer::cached_prefix_ids() const {
  std::lock_guard lock(prefix_cache_.mutex);
  if (!prefix_cache_.entry) {
    return std::nullopt;
  }
  // Returns a copy made under the lock, so the caller holds nothing a later score call could
  // change.
  return prefix_cache_.entry->ids;
}

std::uint64_t NeuralScorer::prefix_runs() const {
  std::lock_guard lock(prefix_cache_.mutex);
  return prefix_cache_.prefix_runs;
}

std::unique_ptr<core::SentenceScorer> into_sentence_scorer(std::unique_ptr<NeuralScorer> scorer) {
  return std::make_unique<BoxedNeuralScorer>(std::move(scorer));
}

} // namespace kestrune::neural
