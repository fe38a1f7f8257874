/*
 * Turns a loader error into its display text: a prefix chosen by the kind, then the fields that
 * kind fills, or an empty string for a value outside the enum.
 */
#include "kestrune/lm/language_model_error.h"

namespace kestrune::lm {

std::string language_model_error_text(const LanguageModelError& error) {
  using Kind = LanguageModelError::Kind;
  switch (error.kind) {
  case Kind::Io:
    return "io error: " + error.detail;
  case Kind::BadLine:
    return "bad line " + std::to_string(error.line) + " in " + error.file + ": " + error.detail;
  case Kind::Format:
    return "language model file: " + format::container_error_text(error.container);
  case Kind::Corrupt:
    return "corrupt language model file: " + error.detail;
  }
  return {};
}

} // namespace kestrune::lm
