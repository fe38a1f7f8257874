/*
 * Checks spelling correction from single edits up to what the user sees. edit_variants lists the
 * texts one edit away, and spelling_corrections keeps those that divide into complete syllables.
 * typed_position and typo_probe_position relate places in the corrected text to the typed one;
 * typo_pair and correction_preedit are then checked on corrections looked up by text, kind and
 * position. The doubled-vowel corrections are tested apart, since they start from a given reading.
 */
#include "kestrune/core/correction/spelling_correction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/core/parser/segmentation_text.h"

namespace kestrune::core {

// Readable failure messages.
void PrintTo(const PreeditSegment& segment, std::ostream* out) {
  // Indexed by the enum's value, so the names must keep the order of SegmentKind.
  static constexpr const char* kKinds[] = {"Typed", "Rest", "Corrected"};
  *out << kKinds[static_cast<int>(segment.kind)] << " \"" << segment.text << "\"";
}
// GoogleTest finds these overloads by argument-dependent lookup, so they stand beside the types
// and outside the unnamed namespace below, where that lookup would pass them over.
void PrintTo(const CorrectionTypo& typo, std::ostream* out) {
  *out << "(" << typo.typed << ", " << typo.intended << ")";
}
void PrintTo(const Edit& edit, std::ostream* out) {
  *out << "edit " << static_cast<int>(edit.kind) << " \"" << edit.typed_chars << "\" at "
       << edit.position << " -> \"" << edit.text << "\"";
}

namespace {

using test::segmentation_from;
using test::segmentation_text;
using ::testing::ElementsAre;

TEST(EditVariants, ListsTranspositionsSubstitutionsDeletionsThenInsertions) {
  const std::vector<Edit> edits = edit_variants("aab");
  // One transposition (the equal neighbours aa are not swapped), 25 x 3 substitutions,
  // 3 deletions, 26 x 4 insertions.
  ASSERT_EQ(edits.size(), 1u + 75u + 3u + 104u);
  // The position is that of the first swapped letter: ab at 1 becomes ba, which gives aba.
  EXPECT_EQ(edits[0], (Edit{EditKind::Transpose, "ab", 1, "aba"}));
  // A letter is never replaced by itself, so each position takes 25 entries: 1 to 25 for position
  // 0, 26 to 50 for position 1, 51 to 75 for position 2.
  EXPECT_EQ(edits[1], (Edit{EditKind::Substitute, "a", 0, "bab"}));
  EXPECT_EQ(edits[25], (Edit{EditKind::Substitute, "a", 0, "zab"}));
  EXPECT_EQ(edits[26], (Edit{EditKind::Substitute, "a", 1, "abb"}));
  EXPECT_EQ(edits[75], (Edit{EditKind::Substitute, "b", 2, "aaz"}));
  EXPECT_EQ(edits[76], (Edit{EditKind::Delete, "a", 0, "ab"}));
  EXPECT_EQ(edits[77], (Edit{EditKind::Delete, "a", 1, "ab"})); // equal results are all kept
  EXPECT_EQ(edits[78], (Edit{EditKind::Delete, "b", 2, "aa"}));
  // Insertions have one position more than the text has letters, so 26 entries each for 0 to 3
  // fill 79 to 182.
  EXPECT_EQ(edits[79], (Edit{EditKind::Insert, "", 0, "aaab"}));
  EXPECT_EQ(edits.back(), (Edit{EditKind::Insert, "", 3, "aabz"}));
}

TEST(EditVariants, EmptyAndNonAsciiTexts) {
  // With no letter to swap, replace or delete, only the 26 insertions at position 0 remain.
  const std::vector<Edit> empty = edit_variants("");
  ASSERT_EQ(empty.size(), 26u);
  EXPECT_EQ(empty.front(), (Edit{EditKind::Insert, "", 0, "a"}));
  EXPECT_EQ(empty.back(), (Edit{EditKind::Insert, "", 0, "z"}));
  // A single-byte edit could split a character.
  EXPECT_TRUE(edit_variants("ni\u597d").empty());
}

struct PositionCase {
  EditKind kind;
  std::size_t edit_position;
  std::vector<std::size_t> typed; // for edited positions 0, 1, 2, ...
};

// After a deletion at p, edited positions from p on lie one further along in the typed text. After
// an insertion at p, those beyond p lie one back, so p and p + 1 share a typed position: with i
// inserted into nhao at 1, both the i and the h of nihao map to 1. The other two kinds keep the
// length and shift nothing.
TEST(TypedPosition, MapsEditedPositionsBackToTheTypedText) {
  const std::vector<PositionCase> cases = {
      // The corrected text lacks the typed letter at 2.
      {EditKind::Delete, 2, {0, 1, 3, 4, 5}},
      {EditKind::Delete, 0, {1, 2, 3}},
      // The corrected text has one letter more, at 1.
      {EditKind::Insert, 1, {0, 1, 1, 2, 3}},
      {EditKind::Insert, 0, {0, 0, 1, 2}},
      {EditKind::Substitute, 1, {0, 1, 2, 3}},
      {EditKind::Transpose, 1, {0, 1, 2, 3}},
  };
  for (const PositionCase& c : cases) {
    // The mapping has to work from kind and position alone; the texts are left empty.
    const Edit edit{c.kind, "", c.edit_position, ""};
    for (std::size_t edited = 0; edited < c.typed.size(); ++edited) {
      EXPECT_EQ(typed_position(edit, edited), c.typed[edited])
          << static_cast<int>(c.kind) << " at " << c.edit_position << ", edited " << edited;
    }
  }
}

// A deleted letter has no place in the corrected text, so the probe falls on the letter before it:
// 2 gives 1. At 0 there is none before, and the probe stays at 0 instead of wrapping below zero.
TEST(TypoProbePosition, LooksBeforeADeletedLetter) {
  EXPECT_EQ(typo_probe_position({EditKind::Delete, "m", 2, ""}), 1u);
  EXPECT_EQ(typo_probe_position({EditKind::Delete, "x", 0, ""}), 0u);
  EXPECT_EQ(typo_probe_position({EditKind::Insert, "", 1, ""}), 1u);
  EXPECT_EQ(typo_probe_position({EditKind::Substitute, "j", 1, ""}), 1u);
  EXPECT_EQ(typo_probe_position({EditKind::Transpose, "oa", 3, ""}), 3u);
}

// An insertion has no span because it touched no typed letter; the other kinds give the typed
// characters and where they start.
TEST(EditTypedSpan, IsWhatTheEditChangedOfTheTypedLetters) {
  EXPECT_EQ(edit_typed_span({EditKind::Transpose, "oa", 3, ""}), (TypedSpan{3, "oa"}));
  EXPECT_EQ(edit_typed_span({EditKind::Delete, "m", 2, ""}), (TypedSpan{2, "m"}));
  EXPECT_EQ(edit_typed_span({EditKind::Substitute, "j", 1, ""}), (TypedSpan{1, "j"}));
  EXPECT_FALSE(edit_typed_span({EditKind::Insert, "", 1, ""}).has_value());
}

// The correction of `typed` to `corrected` made by the edit of that kind at that position.
std::optional<Correction> correction_by(const std::string& typed, const std::string& corrected,
                                        EditKind kind, std::size_t position) {
  for (Correction& correction : spelling_corrections(typed)) {
    // The text alone is ambiguous: wommen becomes women by a deletion at 2 and by another at 3.
    if (correction.corrected == corrected && correction.edit.kind == kind &&
        correction.edit.position == position) {
      return correction;
    }
  }
  return std::nullopt;
}

TEST(SpellingCorrections, ReadEveryEditThatDividesIntoCompleteSyllables) {
  const std::vector<Correction> zhogn = spelling_corrections("zhogn");
  ASSERT_EQ(zhogn.size(), 1u);
  // The edit inside a correction carries no text of its own, as the result already stands in
  // corrected.
  EXPECT_EQ(zhogn[0], (Correction{"zhogn", "zhong", segmentation_from("zhong"),
                                  Edit{EditKind::Transpose, "gn", 3, ""}}));
  EXPECT_EQ(transposition_corrections("zhogn"), zhogn);

  // Both deletions of an m read women.
  std::vector<std::size_t> women_deletions;
  for (const Correction& correction : spelling_corrections("wommen")) {
    if (correction.corrected == "women") {
      EXPECT_EQ(correction.edit.kind, EditKind::Delete);
      EXPECT_EQ(segmentation_text(correction.syllables), "wo'men");
      women_deletions.push_back(correction.edit.position);
    }
  }
  EXPECT_THAT(women_deletions, ElementsAre(2u, 3u));

  for (const char* typed : {"nihoa", "zhonguo", "nhao", "nihaox"}) {
    const std::vector<Correction> corrections = spelling_corrections(typed);
    // Without this check an empty list would let the loop below pass unseen.
    EXPECT_FALSE(corrections.empty()) << typed;
    for (const Correction& correction : corrections) {
      EXPECT_EQ(correction.typed, typed);
      EXPECT_TRUE(correction.edit.text.empty());
      std::string spelled;
      for (const PinyinSyllable& syllable : correction.syllables) {
        EXPECT_TRUE(syllable.complete) << correction.corrected;
        spelled += syllable.text;
      }
      // Joined, the syllables give back the corrected text, so no letter is left unread.
      EXPECT_EQ(spelled, correction.corrected);
    }
    for (const Correction& correction : transposition_corrections(typed)) {
      EXPECT_EQ(correction.edit.kind, EditKind::Transpose) << typed;
    }
  }
}

TEST(SpellingCorrections, LeaveTextsOutsideFourToTwentyFourLettersAlone) {
  const std::string letters_25(25, 'a');
  for (const std::string& typed : {std::string("hao"), letters_25, std::string("ni'hoa"),
                                   std::string("niHoa"), std::string("ni hoa"), std::string("")}) {
    // The predicate and both correction functions have to refuse the same texts: too short, too
    // long, or holding anything but lower-case letters.
    EXPECT_FALSE(is_correctable_spelling(typed)) << typed;
    EXPECT_TRUE(spelling_corrections(typed).empty()) << typed;
    EXPECT_TRUE(transposition_corrections(typed).empty()) << typed;
  }
  // The two ends of the range, 4 and 24 letters, are themselves accepted.
  EXPECT_TRUE(is_correctable_spelling("nhao"));
  EXPECT_TRUE(is_correctable_spelling(std::string(24, 'a')));
}

// Only a lone a, o or e between two syllables that repeats the letter before it is taken out.
TEST(DoubledVowelCorrections, TakeOutALoneVowelThatRepeatsTheLetterBeforeIt) {
  struct Case {
    std::string_view typed;
    std::string_view reading;
    std::vector<std::string> corrected;
  };
  const Case cases[] = {
      {"keeyi", "ke'e'yi", {"keyi"}},
      {"woomen", "wo'o'men", {"women"}},
      {"taayiee", "ta'a'yi'e'e", {"tayiee"}}, // not the last vowel
      {"keeai", "ke'e'ai", {"keai"}},
      {"taeyi", "ta'e'yi", {}}, // another vowel
      {"xiaa", "xia'a", {}},    // at the end
      {"aai", "a'ai", {}},      // at the start
      {"keai", "ke'ai", {}},    // no lone vowel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The reading is passed in rather than worked out from the letters, so it decides which vowels
    // stand alone. In ta'a'yi'e'e the a repeats the end of ta and goes; the first e follows an i,
    // and the second e is last, so both stay.
    const Segmentation reading = segmentation_from(std::string(c.reading));
    std::vector<std::string> corrected;
    for (const Correction& correction : doubled_vowel_corrections(c.typed, reading)) {
      EXPECT_EQ(correction.edit.kind, EditKind::Delete);
      EXPECT_EQ(correction.typed, c.typed);
      corrected.push_back(correction.corrected);
    }
    EXPECT_EQ(corrected, c.corrected);
    // The quick test must agree with the list: true exactly when there is a correction to offer.
    EXPECT_EQ(doubles_a_vowel(reading), !c.corrected.empty());
  }
}

struct TypoPairCase {
  std::string typed;
  std::string corrected;
  EditKind kind;
  std::size_t position;
  std::optional<CorrectionTypo> pair;
};

// The probe picks the syllable, and its ends mapped back pick the typed letters. For wommen
// without position 2 the probe is 1, inside wo; its ends 0 and 2 map to 0 and 3, hence wom.
// Without position 3 the probe is 2, inside men, whose ends 2 and 5 map to 2 and 6, hence mmen.
// For xnihao the ends of ni map to 1 and 3, which again spell ni, so there is no pair.
TEST(TypoPair, NamesTheTypedLettersOfTheSyllableTheEditTouched) {
  using enum EditKind;
  const std::vector<TypoPairCase> cases = {
      {"zjongguo", "zhongguo", Substitute, 1, CorrectionTypo{"zjong", "zhong"}},
      {"nihoa", "nihao", Transpose, 3, CorrectionTypo{"hoa", "hao"}},
      {"nhao", "nihao", Insert, 1, CorrectionTypo{"n", "ni"}},
      {"wommen", "women", Delete, 2, CorrectionTypo{"wom", "wo"}},
      {"wommen", "women", Delete, 3, CorrectionTypo{"mmen", "men"}},
      // Deleting the first letter leaves the first syllable reading as typed.
      {"xnihao", "nihao", Delete, 0, std::nullopt},
  };
  for (const TypoPairCase& c : cases) {
    const auto correction = correction_by(c.typed, c.corrected, c.kind, c.position);
    // Stops before the dereference below when no such correction exists.
    ASSERT_TRUE(correction.has_value()) << c.typed;
    EXPECT_EQ(typo_pair(*correction), c.pair) << c.typed;
  }

  // An insertion at the very end probes the last syllable.
  const Correction appended{"nihaoxia", "nihaoxian", segmentation_from("ni'hao'xian"),
                            Edit{Insert, "", 8, ""}};
  // Position 8 is the final n of nihaoxian. The syllable xian spans 5 to 9, which maps back to 5
  // to 8 in the typed text: xia.
  EXPECT_EQ(typo_pair(appended), (CorrectionTypo{"xia", "xian"}));
  // A probe outside the corrected text finds nothing.
  const Correction hollow{"nihao", "", {}, Edit{Substitute, "n", 0, ""}};
  EXPECT_FALSE(typo_pair(hollow).has_value());
}

// The segments are compared in order, with the syllable apostrophes as part of their text.
struct PreeditCase {
  std::string typed;
  std::string corrected;
  EditKind kind;
  std::size_t position;
  std::vector<PreeditSegment> segments;
};

// Only letters typed where they stand are Typed: a replaced letter is struck and the letter read
// in its place left out, as is an inserted one.
TEST(CorrectionPreedit, StrikesThroughTheTypedLettersAtTheirPlace) {
  using enum EditKind;
  using enum SegmentKind;
  // A transposition shows the struck pair and then the same letters in their right order, while a
  // substitution shows the struck letter alone. Apostrophes follow the corrected syllables even
  // where a letter is left out, so nhao appears as n'hao. A letter deleted at a syllable boundary
  // is struck after the apostrophe: wo', m, men.
  const std::vector<PreeditCase> cases = {
      {"nihoa", "nihao", Transpose, 3, {{"ni'h", Typed}, {"oa", Corrected}, {"ao", Typed}}},
      {"zjongguo", "zhongguo", Substitute, 1, {{"z", Typed}, {"j", Corrected}, {"ong'guo", Typed}}},
      {"nihc", "nihe", Substitute, 3, {{"ni'h", Typed}, {"c", Corrected}}},
      // An insertion changed no typed letter.
      {"nhao", "nihao", Insert, 1, {{"n'hao", Typed}}},
      {"nihaa", "nihaoa", Insert, 4, {{"ni'ha'a", Typed}}},
      {"xnihao", "nihao", Delete, 0, {{"x", Corrected}, {"ni'hao", Typed}}},
      {"wommen", "women", Delete, 2, {{"wo'", Typed}, {"m", Corrected}, {"men", Typed}}},
      {"zhongguq", "zhongguo", Substitute, 7, {{"zhong'gu", Typed}, {"q", Corrected}}},
      // A deleted last letter has no corrected letter to stand before.
      {"nihaoo", "nihao", Delete, 5, {{"ni'hao", Typed}, {"o", Corrected}}},
  };
  for (const PreeditCase& c : cases) {
    const auto correction = correction_by(c.typed, c.corrected, c.kind, c.position);
    ASSERT_TRUE(correction.has_value()) << c.typed;
    EXPECT_EQ(correction_preedit(*correction), c.segments) << c.typed;
  }
}

} // namespace
} // namespace kestrune::core
