/*
 * Exercises the typed keys of a composition and the helpers that interpret them. Short scripts
 * drive a Composition through insertions, cursor moves and deletions, after which text, cursor and
 * the keys before the cursor are compared. The helper tests take plain strings instead and cover
 * mode prefixes, characters that are not pinyin keys, apostrophes and the joined display. Prefix
 * keys are optional arguments there, since in double pinyin those letters are ordinary keys.
 */
#include "kestrune/core/composition/composition.h"

#include <gtest/gtest.h>

#include "kestrune/core/composition/composition_keys.h"
#include "kestrune/core/shuangpin/shuangpin_scheme.h"

namespace kestrune::core {
namespace {

// A key script: letters and other keys are typed; H is Home, E End, < Left, > Right and
// # deletes the key before the cursor.
Composition play(std::string_view script) {
  Composition c;
  for (char key : script) {
    switch (key) {
    case 'H':
      c.cursor_home();
      break;
    case 'E':
      c.cursor_end();
      break;
    case '<':
      c.cursor_left();
      break;
    case '>':
      c.cursor_right();
      break;
    case '#':
      c.delete_before_cursor();
      break;
    // The command characters above can never be typed through a script; a test that needs one as a
    // key has to call insert_char itself.
    default:
      c.insert_char(key);
    }
  }
  return c;
}

struct ScriptCase {
  std::string_view script;
  std::string_view text;
  std::size_t cursor;
  // With the cursor at 0 this is the whole text, not an empty one.
  std::string_view keys_before_cursor;
};

TEST(CompositionTest, KeysCursorAndKeysBeforeTheCursor) {
  // In "nihao<<#" the cursor goes from 5 to 3, the delete removes the h at index 2, and "niao" is
  // left with the cursor at 2. An insertion likewise moves the cursor past the new key, so "niHh"
  // ends at 1.
  const ScriptCase cases[] = {
      {"", "", 0, ""},
      {"nihao", "nihao", 5, "nihao"},
      {"niHh", "hni", 1, "h"},    // Home, then a key goes in front
      {"niHhE", "hni", 3, "hni"}, // End
      {"nihao<<", "nihao", 3, "nih"},
      {"ni<<<<", "ni", 0, "ni"},   // Left stops at 0, where the whole text counts
      {"ni<<>>>>", "ni", 2, "ni"}, // Right stops at the end
      {"nihao<<#", "niao", 2, "ni"},
      {"ni<<#", "ni", 0, "ni"}, // nothing before the cursor: nothing deleted
      {"xi'an", "xi'an", 5, "xi'an"},
      {"u4e00", "u4e00", 5, "u4e00"},
      {"?+;", "?+;", 3, "?+;"},
  };
  for (const ScriptCase& c : cases) {
    const Composition composition = play(c.script);
    EXPECT_EQ(composition.text(), c.text) << c.script;
    EXPECT_EQ(composition.cursor(), c.cursor) << c.script;
    EXPECT_EQ(composition.keys_before_cursor(), c.keys_before_cursor) << c.script;
  }
}

TEST(CompositionTest, DeleteBeforeCursorReportsWhetherAKeyWent) {
  Composition c = play("ab");
  EXPECT_TRUE(c.delete_before_cursor());
  EXPECT_TRUE(c.delete_before_cursor());
  // The third call finds nothing before the cursor and reports it, leaving the composition empty.
  EXPECT_FALSE(c.delete_before_cursor());
  EXPECT_TRUE(c.empty());
}

TEST(CompositionTest, RefusesBytesOutsideAsciiAndClampsTheCursor) {
  Composition c = play("ni");
  // The key is dropped without any error, so text and cursor stay as they were.
  c.insert_char('\xE4');
  EXPECT_EQ(c.text(), "ni");
  // A position past the end becomes the text length, here 2.
  c.set_cursor(99);
  EXPECT_EQ(c.cursor(), 2u);
  c.set_cursor(1);
  EXPECT_EQ(c.keys_before_cursor(), "n");
  c.clear();
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(c.cursor(), 0u);
}

// The letter counts as a prefix only when it is passed in, while a leading question mark is
// removed in either case. Without a prefix the text comes back unchanged.
TEST(CompositionKeysTest, StripModePrefix) {
  EXPECT_EQ(strip_mode_prefix('u', "uwenti"), "wenti");
  EXPECT_EQ(strip_mode_prefix('u', "?wenti"), "wenti");
  EXPECT_EQ(strip_mode_prefix(std::nullopt, "uwenti"), "uwenti"); // double pinyin: a key
  EXPECT_EQ(strip_mode_prefix(std::nullopt, "?wenti"), "wenti");
  EXPECT_EQ(strip_mode_prefix('u', "wenti"), "wenti");
  EXPECT_EQ(strip_mode_prefix('u', ""), "");
  EXPECT_EQ(strip_mode_prefix('u', "u?x"), "?x"); // one prefix only
}

struct NonPinyinCase {
  std::string_view text;
  std::uint8_t scheme;
  bool expected;
};

TEST(CompositionKeysTest, HasNonPinyinChars) {
  constexpr std::uint8_t xiaohe = 0;
  constexpr std::uint8_t microsoft = 2;
  constexpr std::uint8_t sogou = 3;
  // A text that starts with a mode prefix is exempt as a whole, so "vni3" is false although "ni3"
  // is true. The semicolon is a key in the schemes numbered 2 and 3 but not in 0 or full pinyin.
  // An apostrophe is accepted, a capital or a blank is not.
  const NonPinyinCase cases[] = {
      {"", kFullPinyin, false},      {"nihao", kFullPinyin, false}, {"xi'an", kFullPinyin, false},
      {"ni3", kFullPinyin, true},    {"vni3", kFullPinyin, false},  {"uni3", kFullPinyin, false},
      {"?ni3", kFullPinyin, false},  {"ni;", kFullPinyin, true},    {"ni;", sogou, false},
      {"ni;", microsoft, false},     {"ni;", xiaohe, true},         {"Ni", kFullPinyin, true},
      {"ni hao", kFullPinyin, true}, {"ni'3", sogou, true},
  };
  for (const NonPinyinCase& c : cases) {
    EXPECT_EQ(has_non_pinyin_chars(c.text, 'v', 'u', c.scheme), c.expected)
        << c.text << " scheme " << int(c.scheme);
  }
  // Without prefix keys (double pinyin passes none), a leading letter is an ordinary key.
  EXPECT_TRUE(has_non_pinyin_chars("vni3", std::nullopt, std::nullopt, xiaohe));
  // The question mark still exempts the text when no prefix letters are given.
  EXPECT_FALSE(has_non_pinyin_chars("?ni3", std::nullopt, std::nullopt, xiaohe));
}

// The second argument counts characters of the text as typed, apostrophes included: the first 3 of
// "xi'an" are "xi'", which leaves "xi". A count past the end takes the whole text.
TEST(CompositionKeysTest, KeysWithoutApostrophes) {
  EXPECT_EQ(keys_without_apostrophes("xi'an", 5), "xian");
  EXPECT_EQ(keys_without_apostrophes("xi'an", 3), "xi");
  EXPECT_EQ(keys_without_apostrophes("xi'an", 99), "xian");
  EXPECT_EQ(keys_without_apostrophes("''", 2), "");
  EXPECT_EQ(keys_without_apostrophes("nihao", 0), "");
}

// An apostrophe goes only between two parts that exist, so an empty list or an empty rest leaves
// none at either end.
TEST(CompositionKeysTest, JoinPinyinDisplay) {
  const std::vector<std::string> nihao = {"ni", "hao"};
  EXPECT_EQ(join_pinyin_display(nihao, "m"), "ni'hao'm");
  EXPECT_EQ(join_pinyin_display({}, "m"), "m");
  EXPECT_EQ(join_pinyin_display(nihao, ""), "ni'hao");
  EXPECT_EQ(join_pinyin_display({}, ""), "");
}

} // namespace
} // namespace kestrune::core
