// PartOfSpeech: the grammatical category of one sense of a gloss, with the parser of the tags
// that glossary files carry and the short labels shown beside a sense (and written into the
// personal glossary file).
//
//   if (auto pos = core::parse_part_of_speech(token)) { sense.part_of_speech = *pos; }
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kestrune::core {

enum class PartOfSpeech : std::uint8_t {
  Noun = 0,
  Verb = 1,
  Adjective = 2,
  Adverb = 3,
  Pronoun = 4,
  Preposition = 5,
  Conjunction = 6,
  Numeral = 7,
  Measure = 8,
  Particle = 9,
  Interjection = 10,
  Phrase = 11,
};

// "Noun" ... "Phrase": the name written where a part of speech is sent to the client.
std::string_view part_of_speech_name(PartOfSpeech part_of_speech);

// "n.", "v.", "adj." ...: how a part of speech is displayed and stored.
std::string_view part_of_speech_label(PartOfSpeech part_of_speech);

// Trims white space, drops every trailing ".", lower-cases ASCII letters and reads the tag
// ("n", "noun", "v", "verb", "adj", ..., "phr", "phrase"). Any other text, the empty text
// included, is returned, normalised, as the error: the token is then ordinary sense text.
std::expected<PartOfSpeech, std::string> parse_part_of_speech(std::string_view text);

} // namespace kestrune::core
