/*
 * Runs typed pinyin through parse_pinyin and compares the ranked segmentations, or the error, with
 * expected ones written as text by the helpers of segmentation_text.h. Two checks reach inside the
 * parser: parse_by_full_product rebuilds a result from internal::parse_part without cutting
 * between parts, and readings_formed_for takes the work counter of parse_pinyin_counted to bound
 * the cost of long input. rank_segmentations is also checked alone, on lists built from text. A
 * parse is dereferenced only after an ASSERT has shown that it has a value.
 */
#include "kestrune/core/parser/pinyin_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrune/core/parser/internal/pinyin_parser_internal.h"
#include "tests/core/parser/segmentation_text.h"

namespace kestrune::core {
namespace {

using test::segmentation_from;
using test::segmentation_text;
using test::segmentations_text;

// segmentations is the whole ranked list in one string, so a wrong order or an extra reading fails
// as surely as a missing one.
struct ParseCase {
  std::string typed;
  std::string segmentations;
};

TEST(ParsePinyin, GivesTheRankedSegmentations) {
  const std::vector<ParseCase> cases = {
      {"xian", "xian; xi'an; xia'[n]; xi'a'[n]"},
      // The apostrophe forbids the one-syllable reading.
      {"xi'an", "xi'an; xi'a'[n]"},
      {"zh", "[zh]; [z]'[h]"},
      {"nihao", "ni'hao; ni'ha'o; ni'[h]'ao; ni'[h]'a'o"},
      {"eng", "eng; en'[g]; e'[n]'[g]"},
      {"er", "er; e'[r]"},
      {"lve", "lve; lv'e"},
      {"ng", "[n]'[g]"},
      {"hh", "[h]'[h]"},
      {" \tnihao\u3000 ", "ni'hao; ni'ha'o; ni'[h]'ao; ni'[h]'a'o"},
      {"n'", "[n]"},
      {"'a", "a"},
      // An unfinished end only after the last apostrophe; before one, only bare initials.
      {"zhon", "[zhon]; [z]'[hon]; [zh]'o'[n]; [z]'[h]'o'[n]"},
      {"zhon'g", "[zh]'o'[n]'[g]; [z]'[h]'o'[n]'[g]"},
      {"xia", "xia; xi'a"},
  };
  for (const ParseCase& c : cases) {
    const auto parsed = parse_pinyin(c.typed);
    ASSERT_TRUE(parsed.has_value()) << c.typed;
    EXPECT_EQ(segmentations_text(*parsed), c.segmentations) << c.typed;
  }
}

TEST(ParsePinyin, RanksByCountsThenByTheLongerSyllableFirst) {
  const auto xiangq = parse_pinyin("xiangq");
  ASSERT_TRUE(xiangq.has_value());
  // The six are the readings of xiang, each followed by [q]: xiang, xi'ang, xian'[g], xi'an'[g],
  // xia'[n]'[g] and xi'a'[n]'[g]. That is below the cut at eight, so none is hidden.
  EXPECT_EQ(xiangq->size(), 6u);
  // q is a bare initial; no unfinished end arises from position 0, where the walk fails at q.
  EXPECT_EQ(segmentation_text(xiangq->front()), "xiang'[q]");
  for (const Segmentation& segmentation : *xiangq) {
    EXPECT_NE(segmentation_text(segmentation), "[xiangq]");
  }

  const auto fangan = parse_pinyin("fangan");
  ASSERT_TRUE(fangan.has_value());
  ASSERT_GE(fangan->size(), 2u);
  // Both have two complete syllables, so the first lengths decide: fang has four letters, fan
  // three.
  EXPECT_EQ(segmentation_text((*fangan)[0]), "fang'an");
  EXPECT_EQ(segmentation_text((*fangan)[1]), "fan'gan");

  const auto zhongguoren = parse_pinyin("zhongguoren");
  ASSERT_TRUE(zhongguoren.has_value());
  // Eight is the cut of the ranking, not the number of ways to read these letters.
  EXPECT_EQ(zhongguoren->size(), 8u);
  EXPECT_EQ(segmentation_text(zhongguoren->front()), "zhong'guo'ren");
}

TEST(ParsePinyin, EverySegmentationSpellsTheLettersTyped) {
  for (const char* typed : {"zhongguoren", "xiangq", "chuang'qian'ming'yue", "nvren"}) {
    std::string letters(typed);
    // Pieces carry no separators, so the apostrophes must go before the spellings can be compared.
    std::erase(letters, '\'');
    const auto parsed = parse_pinyin(typed);
    ASSERT_TRUE(parsed.has_value()) << typed;
    for (const Segmentation& segmentation : *parsed) {
      std::string spelled;
      for (const PinyinSyllable& syllable : segmentation) {
        EXPECT_FALSE(syllable.text.empty());
        spelled += syllable.text;
      }
      EXPECT_EQ(spelled, letters) << segmentation_text(segmentation);
    }
  }
}

// The whole error is compared, so for BadChar the character and its position count as well as the
// kind.
struct ErrorCase {
  std::string typed;
  PinyinError error;
};

TEST(ParsePinyin, ReportsWhyLettersCannotBeRead) {
  using enum PinyinErrorKind;
  // Positions count from 1. White space is trimmed only at the ends, the ideographic space U+3000
  // included, so the space inside ni hao is a bad character at 3. A byte that is not valid UTF-8
  // is reported as U+FFFD. Letters that are allowed but lead nowhere, such as the v after xu, give
  // NoSegmentation, which has no position.
  const std::vector<ErrorCase> cases = {
      {"", {Empty}},
      {" \u3000\t", {Empty}},
      {"ni hao", {BadChar, U' ', 3}},
      {"Ni", {BadChar, U'N', 1}},
      {"ni3", {BadChar, U'3', 3}},
      {"xi;an", {BadChar, U';', 3}},
      {"ni\u597dhao", {BadChar, U'\u597d', 3}},
      {"ni\xff", {BadChar, U'\uFFFD', 3}},
      {"'''", {NoSegmentation}},
      // No syllable and no initial starts with v.
      {"v", {NoSegmentation}},
      {"xuv", {NoSegmentation}},
      {"abv", {NoSegmentation}},
      {"ni'v'hao", {NoSegmentation}},
  };
  for (const ErrorCase& c : cases) {
    const auto parsed = parse_pinyin(c.typed);
    ASSERT_FALSE(parsed.has_value()) << c.typed;
    EXPECT_EQ(parsed.error(), c.error) << c.typed;
  }
}

TEST(ParsePinyin, ErrorTextsNameThePositionButNoTypedCharacter) {
  const std::string text = to_string(PinyinError{PinyinErrorKind::BadChar, U'Q', 17});
  EXPECT_NE(text.find("17"), std::string::npos);
  EXPECT_EQ(text.find('Q'), std::string::npos);
}

// The ranking taken literally: every part's readings multiplied out, ranked once at the end.
std::vector<Segmentation> parse_by_full_product(const std::vector<std::string>& parts) {
  std::vector<Segmentation> product{{}};
  // Fills the counter parameter of parse_part; nothing here reads it.
  std::uint64_t ignored = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const auto readings = internal::parse_part(parts[k], k + 1 == parts.size(), ignored);
    std::vector<Segmentation> next;
    for (const Segmentation& head : product) {
      for (const internal::Reading& reading : readings) {
        Segmentation joined = head;
        // A reading stores only the lengths of its pieces, so their text is cut from the part at a
        // running offset: lengths 2 and 2 on xian give xi at 0 and an at 2.
        std::size_t offset = 0;
        for (const internal::Piece piece : reading.pieces) {
          joined.push_back({parts[k].substr(offset, piece.length), piece.complete});
          offset += piece.length;
        }
        next.push_back(std::move(joined));
      }
    }
    product = std::move(next);
  }
  // The only ranking across parts. Four times xian arrives here as 4^4 = 256 segmentations and
  // leaves as eight.
  rank_segmentations(product);
  return product;
}

TEST(ParsePinyin, KeepingEightPerPartGivesTheFirstEightOfTheFullProduct) {
  const std::vector<std::vector<std::string>> inputs = {
      {"xian", "xian", "xian"},      {"xian", "xian", "xian", "xian"}, {"zhongguo", "ren", "min"},
      {"n", "a", "xian", "g"},       {"fangan", "xian", "er", "nv"},   {"eng", "er", "zh"},
      {"chang", "an", "jie", "dao"}, {"zhongguoren", "xiangq"},
  };
  for (const auto& parts : inputs) {
    std::string typed;
    for (const std::string& part : parts) {
      // The apostrophe goes between parts only, so that typed splits back into exactly these
      // parts.
      typed += (typed.empty() ? "" : "'") + part;
    }
    const auto parsed = parse_pinyin(typed);
    ASSERT_TRUE(parsed.has_value()) << typed;
    EXPECT_EQ(segmentations_text(*parsed), segmentations_text(parse_by_full_product(parts)))
        << typed;
  }
}

std::uint64_t readings_formed_for(const std::string& typed) {
  std::uint64_t readings = 0;
  // EXPECT, not ASSERT: a fatal assertion needs a function that returns void.
  EXPECT_TRUE(internal::parse_pinyin_counted(typed, readings).has_value()) << typed;
  return readings;
}

std::string repeated(const std::string& part, std::size_t times, const std::string& separator) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) {
    text += (i == 0 ? "" : separator) + part;
  }
  return text;
}

TEST(ParsePinyin, ManyApostropheSeparatedPartsCostLinearWork) {
  // Multiplying all parts first would form 4^60 readings of xian'xian'...
  const std::string typed = repeated("xian", 60, "'");
  const auto parsed = parse_pinyin(typed);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->size(), 8u);
  EXPECT_EQ(segmentation_text(parsed->front()), typed);
  // Splitting any one xian costs one more syllable, so those readings tie on the counts. The
  // longer syllable at the first difference then wins, which favours the reading that splits as
  // late as possible: in the last part.
  EXPECT_EQ(segmentation_text((*parsed)[1]), repeated("xian", 59, "'") + "'xi'an");

  const std::uint64_t sixty = readings_formed_for(typed);
  EXPECT_LE(sixty, 60u * 100u);
  // Twice the parts, about twice the work.
  EXPECT_LE(readings_formed_for(repeated("xian", 120, "'")), 2 * sixty + 100);
}

TEST(ParsePinyin, LongRunsOfLettersCostLinearWork) {
  // 220 letters without an apostrophe are a single part, so here the cut at each position bounds
  // the work, not the cut per part.
  const std::string typed = repeated("zhongguoren", 20, "");
  const auto parsed = parse_pinyin(typed);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(segmentation_text(parsed->front()), repeated("zhong'guo'ren", 20, "'"));
  // At most eight readings leave a position, along at most nine pieces.
  EXPECT_LE(readings_formed_for(typed), (typed.size() + 1) * 8 * 9);
}

std::vector<Segmentation> segmentations_from(const std::vector<std::string>& texts) {
  std::vector<Segmentation> segmentations;
  for (const std::string& text : texts) {
    segmentations.push_back(segmentation_from(text));
  }
  return segmentations;
}

struct RankCase {
  std::vector<std::string> given;
  std::string ranked;
};

TEST(RankSegmentations, OrdersDropsRepeatsAndCutsToEight) {
  const std::vector<RankCase> cases = {
      // Fewer syllables first.
      {{"xi'a'[n]", "xian"}, "xian; xi'a'[n]"},
      // Then fewer incomplete ones.
      {{"xia'[n]", "xi'an"}, "xi'an; xia'[n]"},
      // Then the longer syllable at the first place where the lengths differ.
      {{"fan'gan", "fang'an"}, "fang'an; fan'gan"},
      {{"ni'hao'a", "ni'ha'oa"}, "ni'hao'a; ni'ha'oa"},
      // Equal keys keep their order (the sort is stable).
      {{"ma", "ba", "pa"}, "ma; ba; pa"},
      // A repeat right after its equal goes; the same letters with another flag stay.
      {{"xian", "xian", "xi'an", "xian"}, "xian; xi'an"},
      {{"x'[ian]", "[x]'ian"}, "x'[ian]; [x]'ian"},
      {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, "a; b; c; d; e; f; g; h"},
      {{}, ""},
  };
  for (const RankCase& c : cases) {
    std::vector<Segmentation> segmentations = segmentations_from(c.given);
    // Repeats go after the sort: the last xian is apart from the others in the input, and sorting
    // brings it next to them, ahead of xi'an.
    rank_segmentations(segmentations);
    EXPECT_EQ(segmentations_text(segmentations), c.ranked);
  }
}

} // namespace
} // namespace kestrune::core
