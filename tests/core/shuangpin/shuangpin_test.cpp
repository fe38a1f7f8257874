#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kestrune/core/shuangpin/scheme_table.h"
#include "kestrune/core/shuangpin/shuangpin_decoder.h"
#include "kestrune/core/shuangpin/shuangpin_scheme.h"

namespace kestrune::core {

// Readable failure messages.
void PrintTo(const ShuangpinPiece& piece, std::ostream* out) {
  *out << piece.keys << " -> " << piece.syllable << (piece.complete ? " (complete)" : "");
}

namespace {

struct DecodeCase {
  ShuangpinScheme scheme;
  std::string keys;
  std::vector<ShuangpinPiece> pieces;
  std::string rest;
  std::string joined;
};

TEST(DecodeShuangpin, DecodesPairsLoneKeysAndSeparators) {
  using enum ShuangpinScheme;
  const std::vector<DecodeCase> cases = {
      // hing is not a syllable, so k's second final applies.
      {Xiaohe, "nihk", {{"ni", "ni", true}, {"hk", "huai", true}}, "", "ni'huai"},
      {Xiaohe, "uuru", {{"uu", "shu", true}, {"ru", "ru", true}}, "", "shu'ru"},
      // zhiong is tried first and is not a syllable.
      {Xiaohe, "vsgo", {{"vs", "zhong", true}, {"go", "guo", true}}, "", "zhong'guo"},
      {Xiaohe, "ni'h", {{"ni", "ni", true}, {"'", "", false}, {"h", "h", false}}, "", "ni'h"},
      {Xiaohe, "ad", {{"ad", "ai", true}}, "", "ai"},
      {Xiaohe, "lt", {{"lt", "lve", true}}, "", "lve"}, // ve before ue
      {Xiaohe, "jt", {{"jt", "jue", true}}, "", "jue"}, // jve is not a syllable
      {Xiaohe, "lo", {{"lo", "luo", true}}, "", "luo"}, // uo before o
      {Xiaohe, "nihaz", {{"ni", "ni", true}, {"ha", "ha", true}, {"z", "z", false}}, "", "ni'ha'z"},
      {Xiaohe, "ni3h", {{"ni", "ni", true}}, "3h", "ni"},
      // A lone key is never complete, even a whole syllable: the second key may follow.
      {Xiaohe, "a", {{"a", "a", false}}, "", "a"},
      {Xiaohe, "i", {{"i", "ch", false}}, "", "ch"},
      {Xiaohe, ";", {}, ";", ""},
      {Xiaohe, "''", {{"'", "", false}, {"'", "", false}}, "", ""},
      {Xiaohe, "Ni", {}, "Ni", ""}, // N names no initial
      {Xiaohe, "", {}, "", ""},
      {Xiaohe, "ni\u597d", {{"ni", "ni", true}}, "\u597d", "ni"},
      {Ziranma, "xk", {}, "xk", ""}, // xao is not a syllable
      {Microsoft, "x;", {{"x;", "xing", true}}, "", "xing"},
      {Microsoft, "xm;", {{"xm", "xian", true}}, ";", "xian"},
      {Microsoft, "oa", {{"oa", "a", true}}, "", "a"},
      {Microsoft, "ob", {{"ob", "ou", true}}, "", "ou"},
      {Microsoft, "lv", {{"lv", "lve", true}}, "", "lve"}, // lui fails, ve next
      {Sogou, "lv", {}, "lv", ""},                         // the v row holds only ui
      {Sogou, "ly", {{"ly", "lv", true}}, "", "lv"},       // luai fails
  };
  for (const DecodeCase& c : cases) {
    const ShuangpinDecoding decoding = decode_shuangpin(c.scheme, c.keys);
    EXPECT_EQ(decoding.pieces, c.pieces) << c.keys;
    EXPECT_EQ(decoding.rest, c.rest) << c.keys;
    EXPECT_EQ(decoding.joined, c.joined) << c.keys;
  }
}

TEST(DecodeShuangpin, DecodesNothingWithoutALayout) {
  const ShuangpinDecoding decoding =
      decode_shuangpin(static_cast<ShuangpinScheme>(kFullPinyin), "ni'h");
  EXPECT_TRUE(decoding.pieces.empty());
  EXPECT_EQ(decoding.rest, "ni'h");
  EXPECT_FALSE(decode_key_pair(static_cast<ShuangpinScheme>(kFullPinyin), 'n', 'i'));
}

TEST(DecodeKeyPair, TriesZeroInitialPairsFirst) {
  using enum ShuangpinScheme;
  // In xiaohe "ai" is the zero-initial pair of ai; in microsoft it is no pair at all, since a
  // names no initial.
  EXPECT_EQ(decode_key_pair(Xiaohe, 'a', 'i')->text(), "ai");
  EXPECT_FALSE(decode_key_pair(Microsoft, 'a', 'i'));
  EXPECT_EQ(decode_key_pair(Microsoft, 'o', 'r')->text(), "er");
  EXPECT_EQ(decode_key_pair(Ziranma, 'y', 'y')->text(), "ying"); // yuai fails, ing next
  EXPECT_FALSE(decode_key_pair(Sogou, 'u', ';'));                // shing is not a syllable
  EXPECT_EQ(decode_key_pair(Sogou, 'x', ';')->text(), "xing");
}

TEST(SchemeTable, SemicolonIsAKeyOfMicrosoftAndSogouOnly) {
  using enum ShuangpinScheme;
  EXPECT_FALSE(scheme_table(Xiaohe)->semicolon_key);
  EXPECT_FALSE(scheme_table(Ziranma)->semicolon_key);
  EXPECT_TRUE(scheme_table(Microsoft)->semicolon_key);
  EXPECT_TRUE(scheme_table(Sogou)->semicolon_key);
  EXPECT_EQ(scheme_table(static_cast<ShuangpinScheme>(kFullPinyin)), nullptr);
}

TEST(SchemeTable, FirstKeysNameTheSameInitialsInEveryLayout) {
  EXPECT_EQ(shuangpin_initial('v'), Initial::Zh);
  EXPECT_EQ(shuangpin_initial('u'), Initial::Sh);
  EXPECT_EQ(shuangpin_initial('i'), Initial::Ch);
  EXPECT_EQ(shuangpin_initial('y'), Initial::Y);
  EXPECT_EQ(shuangpin_initial('b'), Initial::B);
  for (const char none : {'a', 'e', 'o', ';', 'N', '3'}) {
    EXPECT_FALSE(shuangpin_initial(none).has_value()) << none;
  }
}

TEST(ParseSchemeName, AcceptsTheFourNamesInAnyCase) {
  EXPECT_EQ(parse_scheme_name(" XiaoHe "), ShuangpinScheme::Xiaohe);
  EXPECT_EQ(parse_scheme_name("ziranma"), ShuangpinScheme::Ziranma);
  EXPECT_EQ(parse_scheme_name("MICROSOFT"), ShuangpinScheme::Microsoft);
  EXPECT_EQ(parse_scheme_name("\tsogou\n"), ShuangpinScheme::Sogou);
  for (const char* other : {"quanpin", " Quanpin ", "", "xiao he"}) {
    const auto parsed = parse_scheme_name(other);
    ASSERT_FALSE(parsed.has_value()) << other;
    EXPECT_EQ(to_string(parsed.error()), std::string("unknown shuangpin scheme: ") + other);
  }
}

} // namespace
} // namespace kestrune::core
