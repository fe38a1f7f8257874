#include "kestrune/core/engine/correcting.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "kestrune/base/log.h"
#include "kestrune/core/engine/engine.h"

namespace kestrune::core {

namespace {

constexpr std::string_view kTarget = "kestrune_core::engine::correcting";

// The score of the best sentence for `syllables`; none without one or with a gap in it.
std::optional<double> sentence_score(const Engine& engine, const Segmentation& syllables,
                                     bool typo_pass) {
  const std::optional<Sentence> sentence =
      engine.rank_segment_candidates(syllables, typo_pass, /*keep_trailing=*/false);
  if (!sentence || sentence->has_gap()) {
    return std::nullopt;
  }
  return sentence->score;
}

struct Candidates {
  std::vector<Correction> corrections;
  std::optional<double> raw_score;
};

// Which corrections are worth scoring, and how the letters as typed score; none when the
// letters read well or cannot be helped.
std::optional<Candidates> choose_candidates(const Engine& engine, std::string_view text) {
  const auto parsed = engine.parse(text);
  if (!parsed) {
    if (parsed.error().kind != PinyinErrorKind::NoSegmentation) {
      return std::nullopt;
    }
    for (std::size_t length = text.size() - 1; length >= 1; --length) {
      if (parse_pinyin(text.substr(0, length))) {
        return Candidates{.corrections = spelling_corrections(text)};
      }
    }
    return std::nullopt;
  }
  const Segmentation& best = parsed->front();
  if (best.size() < 2) {
    return std::nullopt;
  }
  bool inner_incomplete = false;
  for (std::size_t i = 0; i + 1 < best.size(); ++i) {
    inner_incomplete = inner_incomplete || !best[i].complete;
  }
  Candidates candidates;
  if (inner_incomplete) {
    candidates.corrections = spelling_corrections(text);
  } else if (best.back().text.size() == 1) {
    candidates.corrections = transposition_corrections(text);
  } else {
    return std::nullopt;
  }
  candidates.raw_score = sentence_score(engine, best, /*typo_pass=*/true);
  return candidates;
}

std::optional<Correction> decide(const Engine& engine, std::string_view text) {
  if (!is_correctable_spelling(text) || engine.learner().raw_input_count(text) != 0) {
    return std::nullopt;
  }
  if (engine.english_words && engine.english_words->word_for_key(text)) {
    return std::nullopt;
  }
  std::optional<Candidates> candidates = choose_candidates(engine, text);
  if (!candidates) {
    return std::nullopt;
  }
  std::optional<Correction> kept;
  double kept_score = 0.0;
  for (Correction& correction : candidates->corrections) {
    // The letter just typed is never taken away.
    if (correction.edit.kind == EditKind::Delete && correction.edit.position + 1 == text.size()) {
      continue;
    }
    const std::optional<double> total = correction_score(engine, correction);
    if (total && (!kept || *total > kept_score)) {
      kept = std::move(correction);
      kept_score = *total;
    }
  }
  if (!kept) {
    return std::nullopt;
  }
  const bool raw_wins = candidates->raw_score && *candidates->raw_score >= kept_score;
  const std::string_view message = raw_wins ? "原样已经说得通，不纠" : "拼写纠正";
  if (base::log_enabled(base::LogLevel::Debug, kTarget)) {
    if (candidates->raw_score) {
      base::log(base::LogLevel::Debug, kTarget, message,
                {{"original", kept->typed},
                 {"corrected", kept->corrected},
                 {"score", kept_score},
                 {"raw", *candidates->raw_score}});
    } else {
      base::log(base::LogLevel::Debug, kTarget, message,
                {{"original", kept->typed}, {"corrected", kept->corrected}, {"score", kept_score}});
    }
  }
  if (raw_wins) {
    return std::nullopt;
  }
  return kept;
}

} // namespace

std::optional<double> correction_score(const Engine& engine, const Correction& correction) {
  const std::optional<double> score =
      sentence_score(engine, correction.syllables, /*typo_pass=*/false);
  if (!score) {
    return std::nullopt;
  }
  double relief = 0.0;
  if (const std::optional<CorrectionTypo> pair = typo_pair(correction)) {
    const std::uint32_t count = engine.learner().typo_count(pair->typed, pair->intended);
    relief = std::log(static_cast<double>(count) + 1.0);
  }
  const EngineWeights& weights = engine.weights();
  return *score - (weights.correction_penalty - std::min(relief, weights.typo_relief_cap));
}

std::optional<Correction> correct_spelling(const Engine& engine, std::string_view text) {
  if (engine.scheme != kFullPinyin) {
    return std::nullopt;
  }
  {
    const auto cache = engine.correction_cache.borrow();
    if (*cache && (*cache)->text == text) {
      return (*cache)->correction;
    }
  }
  std::optional<Correction> decision = decide(engine, text);
  *engine.correction_cache.borrow() =
      CorrectionDecision{.text = std::string(text), .correction = decision};
  return decision;
}

} // namespace kestrune::core
