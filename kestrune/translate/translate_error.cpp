/*
 * Picks the text and fields by kind: Parse adds the line number, and Format leaves the wording to
 * the container error.
 */
#include "kestrune/translate/translate_error.h"

namespace kestrune::translate {

std::string to_string(const TranslateError& error) {
  switch (error.kind) {
  case TranslateError::Kind::Io:
    return "failed to read glossary: " + error.detail;
  case TranslateError::Kind::Parse:
    return "line " + std::to_string(error.line) + ": " + error.detail;
  case TranslateError::Kind::Format:
    return "glossary file: " + format::to_string(error.container);
  case TranslateError::Kind::Corrupt:
    return "corrupt glossary file: " + error.detail;
  }
  // Reached only if kind holds no listed value.
  return "failed to read glossary: " + error.detail;
}

} // namespace kestrune::translate
