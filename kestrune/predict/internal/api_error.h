// The Api error texts of the chat client. A service may echo the request, the key included,
// in its error body, so a text keeps only the HTTP status and a short message, with every
// occurrence of the key replaced by "***".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kestrune/predict/predict_error.h"

namespace kestrune::predict::internal {

// The longest message an Api error keeps, in characters.
inline constexpr std::size_t kApiMessageChars = 200;

// `text` with every occurrence of the key (trimmed) replaced by "***", for anything the
// service sent that goes into a log line.
std::string without_key(std::string_view text, std::string_view key);

// `message` on one line (control characters become spaces), the key masked, cut to
// kApiMessageChars characters.
std::string short_api_message(std::string_view message, std::string_view key);

// Api with the short form of `message`.
PredictError api_error(std::string_view message, std::string_view key);

// Api for an answer with a status other than 2xx: "HTTP {status}", then ": " and the
// service's own message when its JSON body carries one ({"error": {"message": ...}},
// {"error": "..."} or {"message": "..."}).
PredictError http_status_error(long status, std::string_view body, std::string_view key);

} // namespace kestrune::predict::internal
