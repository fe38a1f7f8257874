// ShortcutConfig: the [shortcut] table of config.toml (prefix letters of expression and
// question mode, the modifiers held with a candidate's digit, the translate-selection chord),
// with the text forms of modifier sets and key chords that the file and the settings program
// use:
//
//   parse_modifier_set("shift+ctrl")  -> ModifierSet{.shift = true, .ctrl = true}
//   parse_key_chord("ctrl+alt+T")     -> KeyChord{'t', ctrl and alt}
//
// The key handling asks `resolved_modifiers` for the three digit-key sets, which settles the
// conflicts between them.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kestrune::platform {

// Held modifier keys. The all-false set is "empty"; a set read from the file is never empty.
struct ModifierSet {
  bool alt = false;
  bool shift = false;
  bool ctrl = false;
  bool win = false;

  bool empty() const { return !alt && !shift && !ctrl && !win; }

  friend bool operator==(const ModifierSet&, const ModifierSet&) = default;
};

// A key with modifiers; `key` is an ASCII lower-case letter or an ASCII digit.
struct KeyChord {
  char key = 't';
  ModifierSet modifiers;

  friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// The prefix letters of expression and question mode. Any single character loads; the
// engine decides whether it can use them.
struct ModeKeys {
  char32_t expression = U'v';
  char32_t question = U'u';

  friend bool operator==(const ModeKeys&, const ModeKeys&) = default;
};

struct ShortcutError {
  enum class Kind : std::uint8_t {
    UnknownModifier,    // "unknown modifier: {text}"
    NoModifier,         // "no modifier given"
    MissingKey,         // "expected modifiers+key, got {text}"
    KeyNotSingle,       // "key must be a single character: {text}"
    KeyNotAlphanumeric, // "key must be a letter or digit: {text}"
  };

  Kind kind = Kind::NoModifier;
  std::string text;

  friend bool operator==(const ShortcutError&, const ShortcutError&) = default;
};

std::string to_string(const ShortcutError& error);

// Pieces separated by '+' or U+0020, ASCII case-insensitive: alt/option/⌥, shift/⇧,
// ctrl/control/⌃, win/cmd/command/⌘. Repeats and order do not matter.
std::expected<ModifierSet, ShortcutError> parse_modifier_set(std::string_view text);

// "<modifier set>+<key>", trimmed; the key is checked before the modifiers are parsed.
std::expected<KeyChord, ShortcutError> parse_key_chord(std::string_view text);

// The digit-key modifier sets after the conflict rules, in the order the key handling tries
// them.
struct ResolvedModifiers {
  ModifierSet delete_candidate;
  ModifierSet translation;
  ModifierSet translation_second;

  friend bool operator==(const ResolvedModifiers&, const ResolvedModifiers&) = default;
};

struct ShortcutConfig {
  ModeKeys mode_keys;
  ModifierSet translation{.ctrl = true};
  ModifierSet translation_second{.shift = true, .ctrl = true};
  KeyChord translate_selection{.key = 't', .modifiers = {.alt = true, .ctrl = true}};
  // Not shift: Shift+digit types a mark (（ ！ ￥) after the composition.
  ModifierSet delete_candidate{.alt = true};

  // The translation pair falls back as a whole (to ctrl and shift+ctrl) unless both are set
  // and differ; delete falls back to its default, alt, when empty or equal to either resolved
  // translation set, without a second check.
  ResolvedModifiers resolved_modifiers() const;

  friend bool operator==(const ShortcutConfig&, const ShortcutConfig&) = default;
};

} // namespace kestrune::platform
