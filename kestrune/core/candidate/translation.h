// Translation and Sense: the gloss shown beside a candidate, in one language, as a list of
// senses in the glossary's order. The glossaries produce them; the engine fills them into the
// candidates of the shown page and marks the senses the user has rarely seen as fresh.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/core/candidate/language.h"
#include "kestrune/core/candidate/part_of_speech.h"

namespace kestrune::core {

struct Sense {
  std::optional<PartOfSpeech> part_of_speech; // when the glossary gives one
  std::string text;                           // the sense itself, e.g. the English words
  std::optional<std::string> reading;         // e.g. the kana of a Japanese sense
  // Shown to the user fewer than 3 times; the glossaries produce false and the engine sets it
  // for the shown page.
  bool fresh = false;

  friend bool operator==(const Sense&, const Sense&) = default;
};

struct Translation {
  Language language = Language::English; // the language of the sense texts
  std::vector<Sense> senses;

  friend bool operator==(const Translation&, const Translation&) = default;
};

// The word a translation key commits for a sense: its first term, the text before the first
// ";" or list comma, without parenthesised notes and trimmed ("(duration of) time" gives
// "time", "hello; hi" gives "hello"). A sense with nothing left of it is committed whole.
std::string sense_term(std::string_view sense);

} // namespace kestrune::core
