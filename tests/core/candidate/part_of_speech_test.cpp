/*
 * Checks the tags for parts of speech in both directions: reading the many spellings found in
 * texts, and giving back one short label and one name. Reading trims white space, lower-cases and
 * drops trailing dots before it compares, and a tag it does not know comes back in that normalised
 * form as the error. The last test ties the two directions together by reading each label again.
 */
#include "kestrune/core/candidate/part_of_speech.h"

#include <gtest/gtest.h>

namespace kestrune::core {
namespace {

TEST(ParsePartOfSpeech, ReadsEveryTag) {
  // Several spellings lead to one value, such as "m" and "MW" for Measure, and any number of
  // closing dots is accepted, as "adj..." shows.
  const struct {
    std::string_view tag;
    PartOfSpeech expected;
  } cases[] = {
      {"n", PartOfSpeech::Noun},
      {"noun", PartOfSpeech::Noun},
      {"N.", PartOfSpeech::Noun},
      {"v", PartOfSpeech::Verb},
      {"Verb", PartOfSpeech::Verb},
      {"adj...", PartOfSpeech::Adjective},
      {"adv.", PartOfSpeech::Adverb},
      {"pron", PartOfSpeech::Pronoun},
      {"prep", PartOfSpeech::Preposition},
      {"conj", PartOfSpeech::Conjunction},
      {"num", PartOfSpeech::Numeral},
      {"m", PartOfSpeech::Measure},
      {"MW", PartOfSpeech::Measure},
      {"part", PartOfSpeech::Particle},
      {"int", PartOfSpeech::Interjection},
      {"Interj.", PartOfSpeech::Interjection},
      {"phr", PartOfSpeech::Phrase},
      {" phrase. ", PartOfSpeech::Phrase}, // trimmed first, then the dots go
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_part_of_speech(c.tag), c.expected) << c.tag;
  }
}

TEST(ParsePartOfSpeech, ReturnsTheNormalisedTextOnFailure) {
  // The steps run once and in order: "adj ." has no outer blank to trim, then loses its dot, and
  // the blank now at the end stays, so it does not match "adj". Tags are compared whole, so
  // "nouns" is not taken for "noun", and a lone dot leaves an empty text.
  const struct {
    std::string_view tag;
    std::string_view normalised;
  } cases[] = {
      {".", ""},          {"", ""},          {"vt.", "vt"},
      {"Hello", "hello"}, {"adj .", "adj "}, // the blank before the dot is inside the text
      {"nouns", "nouns"},
  };
  for (const auto& c : cases) {
    const auto result = parse_part_of_speech(c.tag);
    ASSERT_FALSE(result.has_value()) << c.tag;
    EXPECT_EQ(result.error(), c.normalised) << c.tag;
  }
}

TEST(PartOfSpeechLabel, GivesTheShortLabelAndTheName) {
  // A new part of speech needs a row here, and its label has to be one the parser accepts once the
  // dot is gone.
  const struct {
    PartOfSpeech value;
    std::string_view label;
    std::string_view name;
  } cases[] = {
      {PartOfSpeech::Noun, "n.", "Noun"},
      {PartOfSpeech::Verb, "v.", "Verb"},
      {PartOfSpeech::Adjective, "adj.", "Adjective"},
      {PartOfSpeech::Adverb, "adv.", "Adverb"},
      {PartOfSpeech::Pronoun, "pron.", "Pronoun"},
      {PartOfSpeech::Preposition, "prep.", "Preposition"},
      {PartOfSpeech::Conjunction, "conj.", "Conjunction"},
      {PartOfSpeech::Numeral, "num.", "Numeral"},
      {PartOfSpeech::Measure, "m.", "Measure"},
      {PartOfSpeech::Particle, "part.", "Particle"},
      {PartOfSpeech::Interjection, "int.", "Interjection"},
      {PartOfSpeech::Phrase, "phr.", "Phrase"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(part_of_speech_label(c.value), c.label);
    EXPECT_EQ(part_of_speech_name(c.value), c.name);
    // Every label reads back as its own part of speech, so stored labels survive a reload.
    EXPECT_EQ(parse_part_of_speech(c.label), c.value) << c.label;
  }
}

} // namespace
} // namespace kestrune::core
