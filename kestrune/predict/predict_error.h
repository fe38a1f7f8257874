// PredictError: the error of every cloud operation, with the display text that the warnings of
// the server quote. Only the text is ever shown or logged; it never holds the key.
#pragma once

#include <cstdint>
#include <string>

namespace kestrune::predict {

enum class PredictErrorKind : std::uint8_t {
  NoApiKey = 0,  // "no API key: set `api_key` in config or the `{detail}` environment variable"
  Runtime = 1,   // "failed to start async runtime: {detail}"
  Api = 2,       // "API request failed: {detail}"
  Timeout = 3,   // "API request timed out after {timeout_ms} ms"
  NoContent = 4, // "API returned no usable content"
};

struct PredictError {
  PredictErrorKind kind = PredictErrorKind::NoContent;
  // NoApiKey: the variable's name; Runtime and Api: the carried error's own text.
  std::string detail;
  std::uint64_t timeout_ms = 0; // Timeout

  friend bool operator==(const PredictError&, const PredictError&) = default;
};

std::string to_string(const PredictError& error);

} // namespace kestrune::predict
