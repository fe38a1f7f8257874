// One request of the gloss fall-back as a chat request, and its reply read back: the system
// prompt of the gloss language, the user message {"words": [...]}, and the strict reading of
// the reply into at most one GlossResult per asked word. Glosses that are too long, bracketed
// or explanatory are dropped rather than shortened, as each is shown on one line beside a
// candidate; so is one holding a control, bidirectional or non-character, and a reading too
// long to show is left out (one WARN per reply counts them).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kestrune/core/candidate/language.h"
#include "kestrune/core/engine/components/predict_records.h"

namespace kestrune::predict {

// The Japanese prompt for Japanese, the English one for every other language.
std::string_view gloss_system_prompt(core::Language language);

// {"words":[...]}, compact, non-ASCII characters as themselves.
std::string gloss_user_json(const std::vector<std::string>& words);

// The accepted glosses of the reply, in the order of its items; empty when the reply cannot
// be read. Never fails.
std::vector<core::GlossResult> parse_gloss_reply(std::string_view reply, core::Language language,
                                                 const std::vector<std::string>& asked);

} // namespace kestrune::predict
