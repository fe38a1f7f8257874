/*
 * Gives a prompt kind its name as a view of a string literal.
 */
#include "kestrune/core/engine/components/predict_records.h"

namespace kestrune::core {

std::string_view prompt_kind_name(PromptKind kind) {
  switch (kind) {
  case PromptKind::Compose:
    return "Compose";
  case PromptKind::Question:
    return "Question";
  case PromptKind::Translate:
    return "Translate";
  }
  // Only a value outside the enumerators, such as a cast 3, gets here.
  return "Compose";
}

} // namespace kestrune::core
