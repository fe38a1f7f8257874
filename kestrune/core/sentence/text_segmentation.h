// Text segmentation: committed Chinese text cut into words when the engine has no word
// boundaries for it (a whole sentence committed at once, a cloud sentence completion), so that
// usage counts can count words and an accepted completion can be learned word by word.
//
//   auto runs = segment_text("我们一起。走吧", model);   // {{"我们", "一起"}, {"走", "吧"}}
//
// The text is cut into maximal runs of Han characters; each run is divided along the best path
// of the language model, a word being any one to six Han characters the model scores. No
// dictionary is consulted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/core/engine/components/ngram_model.h"

namespace kestrune::core {

// Words longer than this are never formed.
inline constexpr std::size_t kMaxSegmentChars = 6;
// A single character the model does not know still gets through at this cost.
inline constexpr double kUnknownCharTransition = -18.5;

// U+3400-U+4DBF, U+4E00-U+9FFF, U+F900-U+FAFF and U+20000-U+323AF.
bool is_han_character(char32_t c);

// One list of words per run of Han characters, in text order; the words of a run concatenated
// give the run. None when no chosen word anywhere was scored by the model (no Han character at
// all, or a model that knows none of the words).
std::optional<std::vector<std::vector<std::string>>> segment_text(std::string_view text,
                                                                  const NgramModel& model);

} // namespace kestrune::core
