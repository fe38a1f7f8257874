// One prediction request as a chat request, and its reply read back: the fixed system prompt
// of each request kind, the user message (a compact JSON object of the request's fields), and
// the strict reading of the reply's JSON into words and a sentence.
//
//   auto answer = predict::predict_once(client, request);   // on the worker's thread
//   if (answer) send(request.sequence, answer->words, answer->sentence);
//
// The reading makes sure no word is empty or repeated, none equals the local top choice, at
// most `max_items` words come back, and a sentence completion does not repeat the text before
// the caret. No text it gives holds a control, bidirectional or non-character or is longer than
// a candidate window shows (internal/reply_text.h): such a word or sentence is dropped, such
// characters are taken out of a translation, and one WARN per reply says how many texts went.
// A reply it cannot read gives an empty answer, not an error.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/core/engine/components/predict_records.h"
#include "kestrune/predict/chat_client.h"

namespace kestrune::predict {

// The tokens a prediction reply may take.
inline constexpr std::uint32_t kPredictMaxTokens = 200;

// The words and the optional sentence of one reply.
struct PredictAnswer {
  std::vector<core::PredictedWord> words;
  std::optional<std::string> sentence;

  friend bool operator==(const PredictAnswer&, const PredictAnswer&) = default;
};

// The system prompt of a request kind.
std::string_view system_prompt(core::PromptKind kind);

// The user message: the request's fields for its kind, as compact JSON.
std::string predict_user_json(const core::PredictRequest& request);

// The reply read by the rules of the request's kind; never fails.
PredictAnswer parse_predict_reply(std::string_view reply, const core::PredictRequest& request);

// `text` without line feeds and carriage returns.
std::string strip_line_breaks(std::string_view text);

// The syllables of a pinyin text, one after another to `each`: split at white space and
// apostrophes, empty pieces dropped, ASCII capitals lower-cased (tone marks stay).
void split_pinyin_syllables(std::string_view text,
                            const std::function<void(std::string syllable)>& each);
// The same syllables as a list.
std::vector<std::string> collect_pinyin_syllables(std::string_view text);

// Asks the service for one request and reads the reply. The chat request's error comes back
// unchanged.
std::expected<PredictAnswer, PredictError> predict_once(ChatClient& client,
                                                        const core::PredictRequest& request);

} // namespace kestrune::predict
