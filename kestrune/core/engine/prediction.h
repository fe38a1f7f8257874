// Cloud predictions and translation, engine side: building the requests for the installed
// Predictor (words and a sentence for the pinyin being typed, an answer in question mode, a
// translation of selected text), taking its answers of the current generation only, keeping
// the predicted words whose pinyin fits what was typed, and committing an accepted sentence.
//
//   request_cloud_prediction(engine, std::nullopt, pager.local());   // after each refresh
//   if (auto result = take_prediction(engine)) ...merge result->words...
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kestrune/core/candidate/candidate_item.h"
#include "kestrune/core/engine/components/predict_records.h"
#include "kestrune/core/engine/engine.h"

namespace kestrune::core {

// The text around the caret that a compose request carries.
struct CaretContext {
  std::string before;
  std::string after;
};

// True when a request was sent.
bool request_cloud_prediction(Engine& engine, const std::optional<CaretContext>& surrounding,
                              std::span<const CandidateItem> candidates);
// False, and nothing sent, when the cloud is off, the field is private or the text is empty.
bool request_selection_translation(Engine& engine, std::string_view text);
// The next answer of the current generation, filtered; none when nothing arrived or only
// answers of older generations. Words that are empty or hold TAB, CR or LF are dropped, and so
// is such a sentence of a compose answer, as they would be committed and learned.
std::optional<PredictResult> take_prediction(Engine& engine);
// Whether the letters before the cursor ask a question of the question mode (not a code point,
// which is answered here) while the cloud, which alone answers it, is off or the field private.
bool question_needs_cloud(const Engine& engine);
// Commits the cloud's sentence for the composition (the Tab key) and returns it.
std::string accept_sentence_completion(Engine& engine, std::string_view sentence);

inline constexpr std::uint64_t kNoCloudWordFit = std::numeric_limits<std::int64_t>::max();

bool validate_cloud_word(std::string_view letters, std::uint64_t tolerance,
                         const PredictedWord& word);
// kNoCloudWordFit when the letters cannot be divided among the syllables.
std::uint64_t cloud_word_cost(std::string_view letters, std::span<const std::string> syllables);
void filter_cloud_words(PredictResult& result, std::string_view question);
bool echoes_question(std::string_view answer, std::string_view question);

} // namespace kestrune::core
