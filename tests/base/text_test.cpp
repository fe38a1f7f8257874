/*
 * Pins down the text helpers on raw bytes: lossy UTF-8 decoding, code point access, trimming,
 * ASCII lower-casing, number parsing and line splitting. Most tests are tables that pair an input
 * with its exact result, with broken UTF-8 among the inputs, since the helpers must neither fail
 * on it nor alter it unasked. Positions are byte offsets while counts are code points, and the
 * tests keep the two apart by using characters of one, three and four bytes.
 */
#include "kestrune/base/lines.h"
#include "kestrune/base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune::base {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

std::string repeat_fffd(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kFffd;
  return out;
}

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string bytes;
    std::string decoded;
  };
  // Some literals are split after an escape because a following hex digit, such as the A or b
  // here, would be read as part of the escape. The number of replacements depends on how far a
  // sequence was still possible: F1 80 80 is a good start and gives one, but F0 must be followed
  // by 90 to BF, so in F0 80 80 each byte stands alone and gives three.
  const std::vector<Case> cases = {
      {"", ""},
      {"abc", "abc"},
      {"岚舟", "岚舟"},
      {"\xFF\xFE" "A", kFffd + kFffd + "A"},
      {"a\xFF" "b", "a" + kFffd + "b"},
      {"\xE2\x82", kFffd},                 // truncated three-byte sequence: one subpart
      {"\xE2\x82" "x", kFffd + "x"},
      {"\xF1\x80\x80", kFffd},              // truncated four-byte sequence at the end
      {"\xF0\x80\x80", repeat_fffd(3)},     // overlong: the lead alone is the subpart
      {"\xC0\xAF", repeat_fffd(2)},         // C0 never starts a sequence
      {"\xED\xA0\x80", repeat_fffd(3)},     // a surrogate
      {"\xF4\x90\x80\x80", repeat_fffd(4)}, // past U+10FFFF
      {"\x80\x80", repeat_fffd(2)},         // lone continuation bytes
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.decoded) << "input of " << c.bytes.size() << " bytes";
    // Validity and decoding must agree: a text is valid exactly when lossy decoding leaves it as
    // it was.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.decoded);
  }
}

TEST(Utf8, CodePointsAreCountedAndSlicedWithoutCuttingThem) {
  // The characters take 1, 3, 3, 1 and 4 bytes, so code point 2 starts at byte 1 + 3 = 4.
  const std::string text = "a你好b😀";
  EXPECT_EQ(count_code_points(text), 5u);
  EXPECT_EQ(slice_code_points(text, 1, 2), "你好");
  EXPECT_EQ(slice_code_points(text, 3), "b😀");
  EXPECT_EQ(slice_code_points(text, 4, 10), "😀");
  // A start past the end gives an empty slice, just as a count past the end above stops at the
  // last character.
  EXPECT_EQ(slice_code_points(text, 9), "");
  EXPECT_EQ(code_point_offset(text, 2), 4u);
  EXPECT_EQ(code_point_offset(text, 99), text.size());

  // next_code_point moves pos past what it read; the loop ends only because of that.
  std::size_t pos = 0;
  std::u32string decoded;
  while (pos < text.size()) decoded.push_back(next_code_point(text, pos));
  EXPECT_EQ(decoded, U"a你好b😀");

  std::string encoded;
  for (char32_t cp : decoded) append_utf8(encoded, cp);
  EXPECT_EQ(encoded, text);
}

TEST(WhiteSpace, TrimRemovesUnicodeWhiteSpaceButNotTheByteOrderMark) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  // Trimming has to recognise whole characters from both ends. Going back from the end, a stray
  // continuation byte or a cut sequence must stop it, not be taken for part of a white space
  // character. White space inside the text stays.
  const std::vector<Case> cases = {
      {"", ""},
      {"  \t", ""},
      {"\xE3\x80\x80 词\t条 \xE3\x80\x80", "词\t条"}, // U+3000 on both ends
      {"\xC2\x85x\xC2\xA0", "x"},                     // U+0085 and U+00A0
      {"\xE2\x80\x8Ax\xE2\x80\xA8", "x"},             // U+200A and U+2028
      {"\xEF\xBB\xBFword", "\xEF\xBB\xBFword"},       // U+FEFF is not white space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},             // nor is U+200B
      {" \xFF ", "\xFF"},                             // invalid bytes are kept
      {"x \x80\x80 ", "x \x80\x80"},                   // stray continuation bytes too
      {"\xE3\x80 ", "\xE3\x80"},                       // a cut U+3000 is not white space
      {"\xE3\x80\x80", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
  }
  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_FALSE(is_white_space(U'\uFEFF'));
}

TEST(Ascii, LowerCasesOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("Hello, WORLD 9"), "hello, world 9");
  // The bytes of Ä and Ω lie above 0x7F and pass through, while the ASCII letters beside them
  // change.
  EXPECT_EQ(ascii_lower("ÄPFEL Ω"), "Äpfel Ω");
}

TEST(Numbers, CountsAreDigitsWithAtMostOneLeadingPlus) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> value;
  };
  // 4294967295 is the largest 32-bit value; one more is refused, neither wrapped nor clamped.
  // Blanks are not trimmed here, so callers have to do that first.
  const std::vector<Case> cases = {
      {"0", 0u},          {"+7", 7u},          {"007", 7u},
      {"4294967295", 4294967295u},             {"4294967296", std::nullopt},
      {"99999999999", std::nullopt},           {"", std::nullopt},
      {"+", std::nullopt}, {"++1", std::nullopt}, {"-1", std::nullopt},
      {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1.0", std::nullopt},
      {"0x10", std::nullopt}, {"\xEF\xBC\x91", std::nullopt}, // full-width digit one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_u32(c.text), c.value) << c.text;
  }
  EXPECT_EQ(parse_u64("18446744073709551615"), 18446744073709551615ull);
  // One past the 64-bit maximum, with the permitted plus, so the refusal comes from the overflow
  // and not the sign.
  EXPECT_EQ(parse_u64("+18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_u64("4294967296"), 4294967296ull);
}

TEST(Lines, SplitAtLfDropCrBeforeItAndNumberFromOne) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // An LF ends a line and does not open another, so "a\n" is one line while "\n\n" is two empty
  // ones. Only the single CR directly before an LF is dropped: "a\r\r\nb" keeps the first.
  const std::vector<Case> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"\n\n", {"", ""}},
      {"# comment\n\nword\r\n", {"# comment", "", "word"}},
      {"a\r", {"a\r"}},       // a CR without LF is content
      {"a\r\r\nb", {"a\r", "b"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    std::size_t expected_number = 1;
    for (const Line& line : Lines(c.text)) {
      EXPECT_EQ(line.number, expected_number++);
      got.emplace_back(line.text);
    }
    EXPECT_EQ(got, c.lines) << "text: " << c.text;
  }
}

} // namespace
} // namespace kestrune::base
