#include "kestrune/core/scoring/candidate_scoring.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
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

// ln of the share of the candidate's reading in its word, where the source's entries are known.
double reading_share(const ScoringContext& context, const RawCandidate& raw, LmWord word) {
  return cached_reading_share(context.lm_words, context.cached_sources, context.dictionaries,
                              context.ngram_model, raw.source, word, raw.frequency);
}

} // namespace

std::uint64_t character_count(std::string_view text) {
  // Eight bytes at a time: a continuation byte is one whose top bits are 10.
  std::uint64_t continuations = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    // One bit per continuation byte, at the bottom of its byte; the multiplication sums the
    // eight bytes into the top one (at most 8, so nothing carries), which is cheaper than a
    // population count where the processor is not known to have one.
    const std::uint64_t marks = (word & ~(word << 1) & 0x8080808080808080ull) >> 7;
    continuations += (marks * 0x0101010101010101ull) >> 56;
  }
  for (; i < text.size(); ++i) {
    continuations += (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  }
  return text.size() - continuations;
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
  PruneKey key = candidate.held_back ? 0 : 1;
  key = (key << 1) | (candidate.full_match ? 1 : 0);
  key = (key << 1) | (candidate.partial == 0 ? 1 : 0);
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
    // A character whose syllable was typed whole weighs at the start what the model gives it
    // on its own: typed alone, it is as often a word within what the user writes as its
    // opening, and the model's start row counts units of text that seldom open with the
    // characters of talk (以 opens more of them than 一, 加 more than 家).
    const LmWord context_word =
        previous == kSentenceStartLmWord && raw.last_exact && character_count(raw.text) == 1
            ? kUnknownLmWord
            : previous;
    const std::optional<double> modelled = model.transition_score_id(context_word, word);
    double h = modelled
                   ? *modelled + reading_share(context, raw, word)
                   : std::log(static_cast<double>(raw.frequency) + 1.0) - context.ln_total - 4.0;
    if (personal) {
      h = personal->adjust_score(context.context, raw.text, h, context.weights);
    }
    const double bonus =
        0.5 * std::log(static_cast<double>(std::min<std::uint32_t>(raw.choice_count, 20)) + 1.0);
    scored.push_back(ScoredCandidate{
        .held_back = raw.held_back,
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
  if (auto c = a.held_back <=> b.held_back; c != 0) {
    return c;
  }
  if (auto c = first_if_true(a.full_match, b.full_match); c != 0) {
    return c;
  }
  if (auto c = first_if_true(a.partial == 0, b.partial == 0); c != 0) {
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

namespace {

// The first occurrence of each text among those offered, by byte equality: an open-addressing
// set of views, sized for all of them, that hashes a text once.
class DistinctTexts {
public:
  explicit DistinctTexts(std::size_t most) {
    std::size_t capacity = 16;
    while (capacity < 2 * most) {
      capacity *= 2;
    }
    slots_.assign(capacity, std::string_view());
    used_.assign(capacity, false);
  }

  // True when `text` was not offered before.
  bool insert(std::string_view text) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(text) & mask;; i = (i + 1) & mask) {
      if (!used_[i]) {
        used_[i] = true;
        slots_[i] = text;
        return true;
      }
      if (slots_[i] == text) {
        return false;
      }
    }
  }

private:
  static std::size_t hash(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : text) {
      h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    }
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  std::vector<std::string_view> slots_;
  std::vector<bool> used_;
};

// candidate_order packed into two words where the fields fit, so that sorting moves and
// compares small keys instead of whole candidates; the text decides what the words leave
// equal. Ascending keys come first.
struct PackedOrder {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::uint32_t index = 0;
};

constexpr std::uint64_t kConsumedLimit = std::uint64_t{1} << 15;
constexpr std::uint64_t kPartialLimit = std::uint64_t{1} << 8;
constexpr std::uint64_t kCharsLimit = std::uint64_t{1} << 16;
constexpr std::int64_t kScoreLimit = std::int64_t{1} << 39; // scores in [-2^39, 2^39)

bool packs(const ScoredCandidate& c) {
  return c.consumed < kConsumedLimit && c.partial < kPartialLimit && c.chars < kCharsLimit &&
         c.score >= -kScoreLimit && c.score < kScoreLimit;
}

PackedOrder packed_order(const ScoredCandidate& c, std::uint32_t index) {
  PackedOrder key;
  key.high =
      (c.held_back ? std::uint64_t{1} : 0) << 63 | (c.full_match ? 0 : std::uint64_t{1}) << 62 |
      (c.partial == 0 ? 0 : std::uint64_t{1}) << 61 | (kConsumedLimit - 1 - c.consumed) << 46 |
      c.partial << 38 | (c.last_exact ? 0 : std::uint64_t{1}) << 37 |
      std::uint64_t{0xFFFFFFFFu - c.input_choices} << 5;
  const auto score = static_cast<std::uint64_t>(c.score + kScoreLimit); // 0 to 2^40 - 1
  key.low = ((std::uint64_t{1} << 40) - 1 - score) << 24 |
            (c.has_cost ? std::uint64_t{1} : 0) << 23 | c.chars << 7;
  key.index = index;
  return key;
}

} // namespace

std::vector<RawCandidate> take_distinct(std::span<const ScoredCandidate> sorted,
                                        std::uint64_t limit) {
  std::vector<RawCandidate> kept;
  DistinctTexts seen(sorted.size());
  for (const ScoredCandidate& candidate : sorted) {
    if (kept.size() >= limit) {
      break;
    }
    if (seen.insert(candidate.text)) {
      kept.push_back(candidate.raw);
    }
  }
  return kept;
}

std::vector<RawCandidate> prune_and_score(std::vector<RawCandidate> candidates, std::uint64_t limit,
                                          const ScoringContext& context) {
  PruneBuffers buffers;
  return prune_and_score(std::span<const RawCandidate>(candidates), limit, context, buffers);
}

std::vector<RawCandidate> prune_and_score(std::span<const RawCandidate> candidates,
                                          std::uint64_t limit, const ScoringContext& context,
                                          PruneBuffers& buffers, bool cut_to_pruned) {
  if (limit <= std::numeric_limits<std::uint64_t>::max() / 4 &&
      candidates.size() > (cut_to_pruned ? 2 : 4) * limit) {
    // A selection, not a sort: only the kept candidates pay for scoring.
    const std::size_t keep = static_cast<std::size_t>(2 * limit);
    std::vector<std::pair<PruneKey, std::size_t>>& keys = buffers.keys;
    keys.clear();
    keys.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      keys.emplace_back(prune_key(candidates[i]), i);
    }
    std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(keep), keys.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<RawCandidate>& kept = buffers.kept;
    kept.clear();
    kept.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i) {
      kept.push_back(candidates[keys[i].second]);
    }
    candidates = kept;
  }
  std::vector<ScoredCandidate> scored = score_candidates(candidates, context);
  if (!std::all_of(scored.begin(), scored.end(), packs)) {
    std::sort(scored.begin(), scored.end(), [](const ScoredCandidate& a, const ScoredCandidate& b) {
      return candidate_order(a, b) < 0;
    });
    return take_distinct(scored, limit);
  }
  // The same sort over packed keys: the order compares alike pair for pair, so the sort makes
  // the same arrangement, candidates equal in every criterion included.
  std::vector<PackedOrder> order;
  order.reserve(scored.size());
  for (std::size_t i = 0; i < scored.size(); ++i) {
    order.push_back(packed_order(scored[i], static_cast<std::uint32_t>(i)));
  }
  std::sort(order.begin(), order.end(), [&](const PackedOrder& a, const PackedOrder& b) {
    if (a.high != b.high) {
      return a.high < b.high;
    }
    if (a.low != b.low) {
      return a.low < b.low;
    }
    return scored[a.index].text < scored[b.index].text;
  });
  std::vector<RawCandidate> kept;
  DistinctTexts seen(scored.size());
  for (const PackedOrder& key : order) {
    if (kept.size() >= limit) {
      break;
    }
    const ScoredCandidate& candidate = scored[key.index];
    if (seen.insert(candidate.text)) {
      kept.push_back(candidate.raw);
    }
  }
  return kept;
}

} // namespace kestrune::core
