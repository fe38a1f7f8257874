// The two-letter code of a gloss language, as it appears in file names and log fields.
#pragma once

#include <string_view>

#include "kestrune/core/candidate/language.h"

namespace kestrune::translate::internal {

constexpr std::string_view language_code(core::Language language) {
  switch (language) {
  case core::Language::Chinese:
    return "zh";
  case core::Language::English:
    return "en";
  case core::Language::Japanese:
    return "ja";
  }
  return "zh";
}

} // namespace kestrune::translate::internal
