// The records that cross between the engine and the cloud workers: a prediction request and
// its answer, the predictor's settings, and a gloss filled by the cloud. The engine builds the
// requests and moves them into its Predictor; the workers only echo `sequence`, which the
// engine compares with its request generation to drop stale answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/core/candidate/translation.h"

namespace kestrune::core {

enum class PromptKind : std::uint8_t {
  Compose = 0,   // words, and optionally a whole sentence, for the pinyin being typed
  Question = 1,  // answers to a question typed after the question prefix
  Translate = 2, // a translation of text selected in the application
};

// "Compose", "Question", "Translate".
std::string_view prompt_kind_name(PromptKind kind);

struct PredictRequest {
  std::string before; // text before the caret, at most `lookback` characters
  std::string after;  // text after the caret, at most `lookahead` characters
  std::string pinyin;
  std::string letters;
  std::vector<std::string> local_candidates;
  std::string local_sentence;
  std::string text;            // the selected text (Translate)
  std::string target_language; // "zh", "en" or "ja" (Translate)
  std::uint64_t sequence = 0;  // the engine's request generation
  std::uint64_t syllables = 0;
  std::uint64_t max_items = 0;
  bool want_sentence = false;
  PromptKind kind = PromptKind::Compose;

  friend bool operator==(const PredictRequest&, const PredictRequest&) = default;
};

struct PredictedWord {
  std::string text;
  std::vector<std::string> syllables; // lower-case pinyin (Compose); empty for answers
  std::optional<std::string> reading; // tone-marked pinyin of an answer (Question)

  friend bool operator==(const PredictedWord&, const PredictedWord&) = default;
};

struct PredictResult {
  std::uint64_t sequence = 0; // the request's sequence, echoed
  std::vector<PredictedWord> words;
  std::optional<std::string> sentence; // the completion (Compose) or translation (Translate)

  friend bool operator==(const PredictResult&, const PredictResult&) = default;
};

struct PredictSettings {
  std::uint64_t lookback = 64;
  std::uint64_t lookahead = 32;
  std::uint64_t slots = 2;     // cloud candidates shown on the first page
  std::uint64_t max_items = 4; // max(slots, 1) + 2
  bool sentence = true;        // compose requests ask for a whole-sentence completion

  friend bool operator==(const PredictSettings&, const PredictSettings&) = default;
};

// A gloss filled by the cloud for a word that had none.
struct GlossResult {
  std::string word;
  Translation translation;

  friend bool operator==(const GlossResult&, const GlossResult&) = default;
};

} // namespace kestrune::core
