/*
 * Builds the display text of an error from its kind, filling in the detail or the timeout.
 * NoContent leaves the switch for the last return, which also serves a kind value outside the
 * enum.
 */
#include "kestrune/predict/predict_error.h"

namespace kestrune::predict {

std::string to_string(const PredictError& error) {
  switch (error.kind) {
  case PredictErrorKind::NoApiKey:
    return "no API key: set `api_key` in config or the `" + error.detail +
           "` environment variable";
  case PredictErrorKind::Runtime:
    return "failed to start async runtime: " + error.detail;
  case PredictErrorKind::Api:
    return "API request failed: " + error.detail;
  case PredictErrorKind::Timeout:
    return "API request timed out after " + std::to_string(error.timeout_ms) + " ms";
  case PredictErrorKind::NoContent:
    break;
  }
  return "API returned no usable content";
}

} // namespace kestrune::predict
