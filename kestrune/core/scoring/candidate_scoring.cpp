#include "kestrune/core/scoring/candidate_scoring.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>

#include "kestrune/core/correction/edit.h"

namespace kestrune::core {

namespace {

constexpr std::uint64_t kByteLimit = 255;

std::uint64_t effective_frequency(const RawCandidate& candidate) {
  if (candidate.cost <= 0.0) {
    return candidate.frequency;
  }
  const double lowered = static_cast<double>(candidate.frequency) * std::exp(-candidate.cost);
  if (!(lowered > 0.0)) { // NaN as well
    return 0;
  }
  constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
  return lowered >= kMax ? std::numeric_limits<std::uint32_t>::max()
                         : static_cast<std::uint64_t>(lowered);
}

// Below `b` in the order: `a` comes first.
template <class T> std::strong_ordering first_if_true(T a, T b) {
  return b <=> a;
}

} // namespace

std::uint64_t character_count(std::string_view text) {
  std::uint64_t count = 0;
  for (const char byte : text) {
    count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  }
  return count;
}

std::int64_t saturating_round(double value) {
  if (std::isnan(value)) {
    return 0;
  }
  const double rounded = std::round(value);
  // 2^63 is the first double past the largest i64; -2^63 is the smallest i64 itself.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (rounded >= kTwoTo63) {
    return std::numeric_limits<std::int64_t>::max();
  }
  if (rounded < -kTwoTo63) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return static_cast<std::int64_t>(rounded);
}

PruneKey prune_key(const RawCandidate& candidate) {
  PruneKey key = candidate.full_match ? 1 : 0;
  key = (key << 8) | std::min(candidate.consumed, kByteLimit);
  key = (key << 8) | (kByteLimit - std::min(candidate.partial, kByteLimit));
  key = (key << 1) | (candidate.last_exact ? 1 : 0);
  key = (key << 32) | candidate.choice_count;
  key = (key << 32) | effective_frequency(candidate);
  key = (key << 1) | (candidate.cost <= 0.0 ? 1 : 0);
  key = (key << 8) | (kByteLimit - std::min(character_count(candidate.text), kByteLimit));
  return key;
}

std::vector<ScoredCandidate> score_candidates(std::span<const RawCandidate> candidates,
                                              const ScoringContext& context) {
  const PersonalNgram* personal = context.learner.personal_ngram();
  if (personal && !personal->adjusts_after(context.context)) {
    personal = nullptr; // it would leave every score as it is
  }
  const NgramModel& model = context.ngram_model;
  const LmWord previous =
      context.context.previous ? model.word_id(*context.context.previous) : kSentenceStartLmWord;
  std::vector<ScoredCandidate> scored;
  scored.reserve(candidates.size());
  for (const RawCandidate& raw : candidates) {
    // Spans count corrected letters; the learner knows the keys as typed.
    const std::uint64_t covered =
        context.correction ? typed_position(context.correction->edit, raw.consumed) : raw.consumed;
    const std::uint32_t input_choices =
        covered <= context.input_key.size()
            ? context.learner.input_choice_count(context.input_key.substr(0, covered), raw.text)
            : 0;
    const LmWord word = context.lm_words && raw.source < context.cached_sources
                            ? context.lm_words->resolve(model, raw.source, raw.slot, raw.text)
                            : model.word_id(raw.text);
    double h =
        model.transition_score_id(previous, word)
            .value_or(std::log(static_cast<double>(raw.frequency) + 1.0) - context.ln_total - 4.0);
    if (personal) {
      h = personal->adjust_score(context.context, raw.text, h, context.weights);
    }
    const double bonus =
        0.5 * std::log(static_cast<double>(std::min<std::uint32_t>(raw.choice_count, 20)) + 1.0);
    scored.push_back(ScoredCandidate{
        .consumed = raw.consumed,
        .partial = raw.partial,
        .score = saturating_round((bonus + h - raw.cost) * 1000.0),
        .chars = character_count(raw.text),
        .input_choices = input_choices,
        .full_match = raw.full_match,
        .last_exact = raw.last_exact,
        .has_cost = raw.cost > 0.0,
        .text = raw.text,
        .raw = raw,
    });
  }
  return scored;
}

std::strong_ordering candidate_order(const ScoredCandidate& a, const ScoredCandidate& b) {
  if (auto c = first_if_true(a.full_match, b.full_match); c != 0) {
    return c;
  }
  if (auto c = b.consumed <=> a.consumed; c != 0) {
    return c;
  }
  if (auto c = a.partial <=> b.partial; c != 0) {
    return c;
  }
  if (auto c = first_if_true(a.last_exact, b.last_exact); c != 0) {
    return c;
  }
  if (auto c = b.input_choices <=> a.input_choices; c != 0) {
    return c;
  }
  if (auto c = b.score <=> a.score; c != 0) {
    return c;
  }
  if (auto c = a.has_cost <=> b.has_cost; c != 0) {
    return c;
  }
  if (auto c = a.chars <=> b.chars; c != 0) {
    return c;
  }
  return a.text <=> b.text;
}

std::vector<RawCandidate> take_distinct(std::span<const ScoredCandidate> sorted,
                                        std::uint64_t limit) {
  std::vector<RawCandidate> kept;
  std::unordered_set<std::string_view> seen;
  for (const ScoredCandidate& candidate : sorted) {
    if (kept.size() >= limit) {
      break;
    }
    if (seen.insert(candidate.text).second) {
      kept.push_back(candidate.raw);
    }
  }
  return kept;
}

std::vector<RawCandidate> prune_and_score(std::vector<RawCandidate> candidates, std::uint64_t limit,
                                          const ScoringContext& context) {
  if (limit <= std::numeric_limits<std::uint64_t>::max() / 4 && candidates.size() > 4 * limit) {
    // A selection, not a sort: only the kept candidates pay for scoring.
    const std::size_t keep = static_cast<std::size_t>(2 * limit);
    std::vector<std::pair<PruneKey, std::size_t>> keys;
    keys.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      keys.emplace_back(prune_key(candidates[i]), i);
    }
    std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(keep), keys.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<RawCandidate> kept;
    kept.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i) {
      kept.push_back(candidates[keys[i].second]);
    }
    candidates = std::move(kept);
  }
  std::vector<ScoredCandidate> scored = score_candidates(candidates, context);
  std::sort(scored.begin(), scored.end(), [](const ScoredCandidate& a, const ScoredCandidate& b) {
    return candidate_order(a, b) < 0;
  });
  return take_distinct(scored, limit);
}

} // namespace kestrune::core
