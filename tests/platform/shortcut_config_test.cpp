/*
 * Checks the shortcut settings at three levels: the defaults, the two text parsers, and the
 * [shortcut] table of a config text. The parser tests call parse_modifier_set and parse_key_chord
 * directly and compare the value or the exact error text. The table tests load a whole text
 * through config_of and error_of, where a message can also name the offending key. The resolution
 * test bypasses parsing and sets the fields by hand, since the parser refuses the empty sets it
 * needs. Inputs are streamed into the failure messages, because a table row has no name of its
 * own.
 */
#include "kestrune/platform/shortcut_config.h"

#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrune::platform {
namespace {

using testing::config_of;
using testing::error_of;
using ::testing::HasSubstr;
using Kind = ShortcutError::Kind;

// Designated initialisers must follow the member order of ModifierSet: alt, shift, ctrl, win.
// Flags left out keep their default.
constexpr ModifierSet kCtrl{.ctrl = true};
constexpr ModifierSet kShift{.shift = true};
constexpr ModifierSet kAlt{.alt = true};
constexpr ModifierSet kShiftCtrl{.shift = true, .ctrl = true};
constexpr ModifierSet kCtrlAlt{.alt = true, .ctrl = true};
constexpr ModifierSet kWin{.win = true};

// The ctrl, shift+ctrl and alt defaults seen here are also the fall-backs that the
// ResolvedModifiers test expects, so a changed default has to be looked at in both places.
TEST(ShortcutConfig, Defaults) {
  const ShortcutConfig shortcut;
  EXPECT_EQ(shortcut.mode_keys.expression, U'v');
  EXPECT_EQ(shortcut.mode_keys.question, U'u');
  EXPECT_EQ(shortcut.translation, kCtrl);
  EXPECT_EQ(shortcut.translation_second, kShiftCtrl);
  EXPECT_EQ(shortcut.translate_selection, (KeyChord{'t', kCtrlAlt}));
  EXPECT_EQ(shortcut.delete_candidate, kAlt);
}

// Plus and space both separate, empty parts are dropped, and order, case and repeats do not
// matter. "+ctrl++shift+" has an empty part at the front, in the middle and at the end; without
// them ctrl and shift remain.
TEST(ParseModifierSet, AcceptedForms) {
  struct Case {
    std::string_view text;
    ModifierSet expected;
  };
  // Each row spells out Case because the loop deduces the list's element type from the rows, and
  // bare braces have no type to deduce.
  for (const auto& [text, expected] : {
           Case{"shift+ctrl", kShiftCtrl},
           Case{"Ctrl+Shift", kShiftCtrl},
           Case{"ctrl shift", kShiftCtrl},
           Case{"+ctrl++shift+", kShiftCtrl},
           Case{"CONTROL+\u21E7", kShiftCtrl},
           Case{"ctrl+ctrl", kCtrl},
           Case{"\u2303", kCtrl},
           Case{"option", kAlt},
           Case{"\u2325 + shift", ModifierSet{.alt = true, .shift = true}},
           Case{"cmd", kWin},
           Case{"command", kWin},
           Case{"\u2318", kWin},
           // The default text's own comment offers win.
           Case{"win", kWin},
           Case{"win+ctrl", ModifierSet{.ctrl = true, .win = true}},
           Case{"alt+shift+ctrl+win",
                ModifierSet{.alt = true, .shift = true, .ctrl = true, .win = true}},
       }) {
    auto parsed = parse_modifier_set(text);
    // An assertion, not an expectation: reading *parsed when it holds an error is undefined
    // behaviour. It leaves the test, so the rows after a failing one are not tried.
    ASSERT_TRUE(parsed.has_value()) << text << ": " << to_string(parsed.error());
    EXPECT_EQ(*parsed, expected) << text;
  }
}

// The message quotes the offending part after lower-casing. A tab is no separator, so
// "ctrl\tshift" is looked up as one word, and input made only of separators leaves no part at all,
// which is the same error as an empty text.
TEST(ParseModifierSet, Errors) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  for (const auto& [text, message] : {
           Case{"Alt+Meta", "unknown modifier: meta"},
           Case{"ctrl\tshift", "unknown modifier: ctrl\tshift"},
           Case{"ctrl+Windows", "unknown modifier: windows"},
           Case{"ctrl+\u00C9", "unknown modifier: \u00C9"}, // only ASCII is lower-cased
           Case{"", "no modifier given"},
           Case{"+", "no modifier given"},
           Case{"  ", "no modifier given"},
       }) {
    auto parsed = parse_modifier_set(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(to_string(parsed.error()), message) << text;
  }
}

// The results fit a split at the last plus: in "shift ctrl+Q" the left side, "shift ctrl", goes by
// the modifier rules and the right side is the key, trimmed and lower-cased to q.
TEST(ParseKeyChord, AcceptedForms) {
  struct Case {
    std::string_view text;
    KeyChord expected;
  };
  for (const auto& [text, expected] : {
           Case{"ctrl+alt+T", {'t', kCtrlAlt}},
           Case{"  ctrl+alt+t  ", {'t', kCtrlAlt}},
           Case{"ctrl+alt+ t", {'t', kCtrlAlt}},
           Case{"ctrl+5", {'5', kCtrl}},
           Case{"shift ctrl+Q", {'q', kShiftCtrl}},
           Case{"cmd+k", {'k', kWin}},
       }) {
    auto parsed = parse_key_chord(text);
    ASSERT_TRUE(parsed.has_value()) << text << ": " << to_string(parsed.error());
    EXPECT_EQ(*parsed, expected) << text;
  }
}

TEST(ParseKeyChord, Errors) {
  struct Case {
    std::string_view text;
    Kind kind;
    std::string_view message;
  };
  for (const auto& [text, kind, message] : {
           Case{"t", Kind::MissingKey, "expected modifiers+key, got t"},
           Case{" t ", Kind::MissingKey, "expected modifiers+key, got  t "},
           Case{"ctrl+alt+", Kind::KeyNotSingle, "key must be a single character: "},
           Case{"ctrl+alt+tt", Kind::KeyNotSingle, "key must be a single character: tt"},
           Case{"ctrl+alt+t t", Kind::KeyNotSingle, "key must be a single character: t t"},
           Case{"ctrl+alt+!", Kind::KeyNotAlphanumeric, "key must be a letter or digit: !"},
           Case{"ctrl+alt+\u00E9", Kind::KeyNotAlphanumeric,
                "key must be a letter or digit: \u00E9"},
           Case{"+t", Kind::NoModifier, "no modifier given"},
           Case{"meta+t", Kind::UnknownModifier, "unknown modifier: meta"},
           // The key is checked first.
           Case{"foo+tt", Kind::KeyNotSingle, "key must be a single character: tt"},
       }) {
    auto parsed = parse_key_chord(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error().kind, kind) << text;
    EXPECT_EQ(to_string(parsed.error()), message) << text;
  }
}

// Two rules are traced here. If translation and translation_second are equal or one is empty, both
// fall back to ctrl and shift+ctrl; then a delete_candidate that is empty or equals either result
// becomes alt. With shift, ctrl and shift the pair stands, delete meets shift, and the outcome is
// alt, shift, ctrl.
TEST(ShortcutConfig, ResolvedModifiers) {
  struct Case {
    ModifierSet translation;
    ModifierSet translation_second;
    ModifierSet delete_candidate;
    // Its members come in another order than the inputs above: delete first, then translation,
    // then the second translation.
    ResolvedModifiers expected;
  };
  for (const auto& [translation, second, remove, expected] : {
           Case{kCtrl, kShiftCtrl, kShift, {kShift, kCtrl, kShiftCtrl}},
           // An equal pair falls back as a whole, and delete then meets ctrl.
           Case{kCtrl, kCtrl, kCtrl, {kAlt, kCtrl, kShiftCtrl}},
           Case{kShift, kCtrl, kShift, {kAlt, kShift, kCtrl}},
           Case{kAlt, kCtrl, kCtrlAlt, {kCtrlAlt, kAlt, kCtrl}},
           // The fall-back is not checked again.
           Case{kAlt, kCtrl, kAlt, {kAlt, kAlt, kCtrl}},
           // Empty sets (only possible when built in code) count as unset.
           Case{ModifierSet{}, kAlt, ModifierSet{}, {kAlt, kCtrl, kShiftCtrl}},
           Case{kAlt, kWin, kShiftCtrl, {kShiftCtrl, kAlt, kWin}},
       }) {
    ShortcutConfig shortcut;
    shortcut.translation = translation;
    shortcut.translation_second = second;
    shortcut.delete_candidate = remove;
    EXPECT_EQ(shortcut.resolved_modifiers(), expected);
  }
}

// Two lines of the table must have no effect: undo is an unknown key, and Translation differs from
// translation only by case. Were either one read as a setting, its value would make the load fail.
TEST(ShortcutConfig, ReadsEveryKey) {
  const auto shortcut = config_of(R"([shortcut]
expression = "i"
question = "?"
translation = "alt"
translation_second = "shift+alt"
translate_selection = "ctrl+shift+Y"
delete_candidate = "ctrl+alt"
undo = 42
Translation = "nonsense"
)")
                            .shortcut;
  EXPECT_EQ(shortcut.mode_keys.expression, U'i');
  EXPECT_EQ(shortcut.mode_keys.question, U'?');
  EXPECT_EQ(shortcut.translation, kAlt);
  EXPECT_EQ(shortcut.translation_second, (ModifierSet{.alt = true, .shift = true}));
  EXPECT_EQ(shortcut.translate_selection, (KeyChord{'y', kShiftCtrl}));
  EXPECT_EQ(shortcut.delete_candidate, kCtrlAlt);

  // Any single character loads; the engine decides whether it can use it.
  EXPECT_EQ(config_of("[shortcut]\nexpression = \"\u4E2D\"\n").shortcut.mode_keys.expression,
            U'\u4E2D');

  // Comparing the whole struct shows that a table with a single key leaves the other settings at
  // their defaults.
  ShortcutConfig only_delete;
  only_delete.delete_candidate = kShift;
  EXPECT_EQ(config_of("[shortcut]\ndelete_candidate = \"shift\"\n").shortcut, only_delete);
}

// One bad value fails the load as a whole; it is not replaced by its default. Each row is the only
// line of its table, so the error can come from nothing else.
TEST(ShortcutConfig, WrongValuesInvalidateTheFile) {
  struct Case {
    std::string_view line;
    std::string_view error;
  };
  for (const auto& [line, error] : {
           Case{"expression = \"vv\"",
                "invalid value: string of 2 characters, expected a single character for key "
                "`shortcut.expression`"},
           Case{"question = \"\"", "string of 0 characters"},
           Case{"question = 1", "invalid type: integer, expected a single character"},
           Case{"translation = \"Alt+Meta\"",
                "unknown modifier: meta for key `shortcut.translation`"},
           Case{"translation_second = \"\"", "no modifier given"},
           Case{"delete_candidate = true", "invalid type: boolean, expected a string"},
           Case{"translate_selection = \"t\"",
                "expected modifiers+key, got t for key `shortcut.translate_selection`"},
           Case{"translate_selection = \"ctrl+alt+!\"", "key must be a letter or digit: !"},
           Case{"translate_selection = [\"ctrl\", \"t\"]", "invalid type: array"},
       }) {
    // Matched as a substring, so a row may give just the telling part and leave out the prefix or
    // the key name.
    EXPECT_THAT(error_of("[shortcut]\n" + std::string(line) + "\n"), HasSubstr(std::string(error)))
        << line;
  }
}

} // namespace
} // namespace kestrune::platform
