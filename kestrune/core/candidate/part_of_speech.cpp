/*
 * Converts parts of speech to names and labels and reads tags back, using two constant tables.
 * Names and labels come from a table indexed by the enumeration's value, so its rows must stay in
 * the enumeration's order. Tags are normalised first and then compared one by one with a separate
 * table, where several spellings may share a value.
 */
#include "kestrune/core/candidate/part_of_speech.h"

#include <array>
#include <utility>

#include "kestrune/base/text.h"

namespace kestrune::core {
namespace {

struct PartOfSpeechInfo {
  std::string_view name;
  std::string_view label;
};

// Indexed by the enumeration's value.
constexpr std::array<PartOfSpeechInfo, 12> kInfo{{
    {"Noun", "n."},
    {"Verb", "v."},
    {"Adjective", "adj."},
    {"Adverb", "adv."},
    {"Pronoun", "pron."},
    {"Preposition", "prep."},
    {"Conjunction", "conj."},
    {"Numeral", "num."},
    {"Measure", "m."},
    {"Particle", "part."},
    {"Interjection", "int."},
    {"Phrase", "phr."},
}};

// Keys are lower case and without a trailing dot, the form the parser compares. Each label of
// kInfo, less its dot, is among them, so a written label reads back as the same value: "adj."
// becomes "adj" and gives Adjective.
constexpr std::array<std::pair<std::string_view, PartOfSpeech>, 17> kTags{{
    {"n", PartOfSpeech::Noun},
    {"noun", PartOfSpeech::Noun},
    {"v", PartOfSpeech::Verb},
    {"verb", PartOfSpeech::Verb},
    {"adj", PartOfSpeech::Adjective},
    {"adv", PartOfSpeech::Adverb},
    {"pron", PartOfSpeech::Pronoun},
    {"prep", PartOfSpeech::Preposition},
    {"conj", PartOfSpeech::Conjunction},
    {"num", PartOfSpeech::Numeral},
    {"m", PartOfSpeech::Measure},
    {"mw", PartOfSpeech::Measure},
    {"part", PartOfSpeech::Particle},
    {"int", PartOfSpeech::Interjection},
    {"interj", PartOfSpeech::Interjection},
    {"phr", PartOfSpeech::Phrase},
    {"phrase", PartOfSpeech::Phrase},
}};

const PartOfSpeechInfo& info(PartOfSpeech part_of_speech) {
  const auto index = static_cast<std::size_t>(part_of_speech);
  // A value past the table, possible after a cast, reads as entry 0, the noun, instead of indexing
  // out of bounds.
  return kInfo[index < kInfo.size() ? index : 0];
}

} // namespace

std::string_view part_of_speech_name(PartOfSpeech part_of_speech) {
  return info(part_of_speech).name;
}

std::string_view part_of_speech_label(PartOfSpeech part_of_speech) {
  return info(part_of_speech).label;
}

std::expected<PartOfSpeech, std::string> parse_part_of_speech(std::string_view text) {
  std::string_view tag = base::trim_white_space(text);
  // The emptiness test must come first, since back() needs a character: "..." shrinks to the empty
  // text, which matches no tag and is returned as the error. Dots inside stay, so "n.v." becomes
  // "n.v".
  while (!tag.empty() && tag.back() == '.') {
    tag.remove_suffix(1);
  }
  std::string normalised(tag);
  for (char& c : normalised) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  for (const auto& [name, value] : kTags) {
    if (normalised == name) {
      return value;
    }
  }
  return std::unexpected(std::move(normalised));
}

} // namespace kestrune::core
