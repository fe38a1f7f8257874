#include "kestrune/core/engine/correcting.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "kestrune/base/log.h"
#include "kestrune/core/engine/engine.h"

namespace kestrune::core {

namespace {

constexpr std::string_view kTarget = "kestrune_core::engine::correcting";

// The best sentence for `syllables`; none without one or with a gap in it.
std::optional<Sentence> best_sentence(const Engine& engine, const Segmentation& syllables,
                                      bool typo_pass) {
  std::optional<Sentence> sentence =
      engine.rank_segment_candidates(syllables, typo_pass, /*keep_trailing=*/false);
  if (!sentence || sentence->has_gap()) {
    return std::nullopt;
  }
  return sentence;
}

std::optional<double> sentence_score(const Engine& engine, const Segmentation& syllables,
                                     bool typo_pass) {
  const std::optional<Sentence> sentence = best_sentence(engine, syllables, typo_pass);
  return sentence ? std::optional<double>(sentence->score) : std::nullopt;
}

// A correction's score with `sentence`, its best sentence: less the correction penalty, which
// the user's confirmations of the same slip relieve.
double score_with(const Engine& engine, const Correction& correction, const Sentence& sentence) {
  double relief = 0.0;
  if (const std::optional<CorrectionTypo> pair = typo_pair(correction)) {
    const std::uint32_t count = engine.learner().typo_count(pair->typed, pair->intended);
    relief = std::log(static_cast<double>(count) + 1.0);
  }
  const EngineWeights& weights = engine.weights();
  return sentence.score - (weights.correction_penalty - std::min(relief, weights.typo_relief_cap));
}

// Whether one piece of `sentence`, read over `syllables`, holds both the letter before
// `letter` and `letter` itself.
bool one_piece_across(const Sentence& sentence, const Segmentation& syllables, std::size_t letter) {
  std::size_t syllable = 0;
  std::size_t start = 0;
  for (const SentencePiece& piece : sentence.pieces) {
    std::size_t end = start;
    for (std::size_t i = 0; i < piece.keys.size() && syllable < syllables.size(); ++i) {
      end += syllables[syllable++].text.size();
    }
    if (start < letter && letter < end) {
      return true;
    }
    start = end;
  }
  return false;
}

struct Candidates {
  std::vector<Correction> corrections;
  // From here on, the corrections take out a vowel struck twice.
  std::size_t doubled_from = std::numeric_limits<std::size_t>::max();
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
  } else {
    // All complete: only a swap before a lone last letter, or a vowel struck twice.
    if (best.back().text.size() == 1) {
      candidates.corrections = transposition_corrections(text);
    }
    std::vector<Correction> doubled = doubled_vowel_corrections(text, best);
    if (candidates.corrections.empty() && doubled.empty()) {
      return std::nullopt;
    }
    candidates.doubled_from = candidates.corrections.size();
    std::move(doubled.begin(), doubled.end(), std::back_inserter(candidates.corrections));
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
  for (std::size_t c = 0; c < candidates->corrections.size(); ++c) {
    Correction& correction = candidates->corrections[c];
    // The letter just typed is never taken away.
    if (correction.edit.kind == EditKind::Delete && correction.edit.position + 1 == text.size()) {
      continue;
    }
    const std::optional<Sentence> sentence =
        best_sentence(engine, correction.syllables, /*typo_pass=*/false);
    if (!sentence) {
      continue;
    }
    // A vowel struck twice is taken out only where a word then joins the letters around it
    // (keyi 可以): in taayi the lone a may well be a word's own (他阿姨), not 他一.
    if (c >= candidates->doubled_from &&
        !one_piece_across(*sentence, correction.syllables, correction.edit.position)) {
      continue;
    }
    const double total = score_with(engine, correction, *sentence);
    if (!kept || total > kept_score) {
      kept = std::move(correction);
      kept_score = total;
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
  const std::optional<Sentence> sentence =
      best_sentence(engine, correction.syllables, /*typo_pass=*/false);
  return sentence ? std::optional<double>(score_with(engine, correction, *sentence)) : std::nullopt;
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
