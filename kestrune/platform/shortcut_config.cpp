/*
 * Turns shortcut text from the configuration into modifier sets and key chords, and settles
 * clashes between the digit-key sets. A chord is split at its last plus sign: the right side is
 * checked as the key, then the left side goes through the same modifier parser that serves plain
 * sets. Failures come back as a kind plus the offending text, and wording is added only when an
 * error is printed. Resolving works on sets already stored in the configuration, parses nothing
 * and cannot fail.
 */
#include "kestrune/platform/shortcut_config.h"

#include "kestrune/base/text.h"
#include "kestrune/platform/internal/ascii.h"

#include <array>
#include <utility>

namespace kestrune::platform {
namespace {

enum class Flag : std::uint8_t { Alt, Shift, Ctrl, Win };

// `win` is accepted besides cmd and command: the comments of the default configuration text
// offer "alt / shift / ctrl / win".
constexpr std::array<std::pair<std::string_view, Flag>, 12> kModifierWords{{
    {"alt", Flag::Alt},
    {"option", Flag::Alt},
    {"\u2325", Flag::Alt}, // ⌥
    {"shift", Flag::Shift},
    {"\u21E7", Flag::Shift}, // ⇧
    {"ctrl", Flag::Ctrl},
    {"control", Flag::Ctrl},
    {"\u2303", Flag::Ctrl}, // ⌃
    {"win", Flag::Win},
    {"cmd", Flag::Win},
    {"command", Flag::Win},
    {"\u2318", Flag::Win}, // ⌘
}};

// Only ever turns a flag on, which is why a repeated word such as "ctrl+control" gives the same
// set as "ctrl".
void set_flag(ModifierSet& set, Flag flag) {
  switch (flag) {
  case Flag::Alt:
    set.alt = true;
    break;
  case Flag::Shift:
    set.shift = true;
    break;
  case Flag::Ctrl:
    set.ctrl = true;
    break;
  case Flag::Win:
    set.win = true;
    break;
  }
}

// Takes a whole code point, so a full-width digit or an accented letter fails here instead of
// being cut down to a byte.
constexpr bool ascii_alphanumeric(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

std::string to_string(const ShortcutError& error) {
  switch (error.kind) {
  case ShortcutError::Kind::UnknownModifier:
    return "unknown modifier: " + error.text;
  case ShortcutError::Kind::NoModifier:
    return "no modifier given";
  case ShortcutError::Kind::MissingKey:
    return "expected modifiers+key, got " + error.text;
  case ShortcutError::Kind::KeyNotSingle:
    return "key must be a single character: " + error.text;
  case ShortcutError::Kind::KeyNotAlphanumeric:
    return "key must be a letter or digit: " + error.text;
  }
  // Reached only if the kind holds a value outside the enumerators.
  return "no modifier given";
}

std::expected<ModifierSet, ShortcutError> parse_modifier_set(std::string_view text) {
  ModifierSet set;
  std::size_t start = 0;
  // The bound includes the size itself, so empty text makes one pass with an empty piece and ends
  // as NoModifier.
  while (start <= text.size()) {
    // Only '+' and U+0020 separate: a tab inside a piece makes the piece unknown.
    std::size_t end = text.find_first_of("+ ", start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view piece = text.substr(start, end - start);
    // Empty pieces are skipped, so "ctrl + alt" and a trailing plus sign are accepted.
    if (!piece.empty()) {
      const std::string word = base::ascii_lower(piece);
      bool known = false;
      for (const auto& [name, flag] : kModifierWords) {
        if (word == name) {
          set_flag(set, flag);
          known = true;
          break;
        }
      }
      if (!known) {
        // The error carries the lower-cased word, not the spelling typed.
        return std::unexpected(ShortcutError{ShortcutError::Kind::UnknownModifier, word});
      }
    }
    start = end + 1;
  }
  if (set.empty()) {
    return std::unexpected(ShortcutError{ShortcutError::Kind::NoModifier, {}});
  }
  return set;
}

std::expected<KeyChord, ShortcutError> parse_key_chord(std::string_view text) {
  const std::string_view trimmed = base::trim_white_space(text);
  // For "ctrl+alt+T" the last plus is at index 8, leaving "T" as key and "ctrl+alt" as modifiers.
  const std::size_t plus = trimmed.rfind('+');
  if (plus == std::string_view::npos) {
    return std::unexpected(ShortcutError{ShortcutError::Kind::MissingKey, std::string(text)});
  }
  const std::string_view after = trimmed.substr(plus + 1);
  const std::string_view key_text = base::trim_white_space(after);
  // An empty key, as in "ctrl+", counts zero code points and is refused here, so the decoding
  // below has exactly one to read.
  if (!base::is_valid_utf8(key_text) || base::count_code_points(key_text) != 1) {
    return std::unexpected(ShortcutError{ShortcutError::Kind::KeyNotSingle, std::string(after)});
  }
  std::size_t pos = 0;
  const char32_t key = base::next_code_point(key_text, pos);
  if (!ascii_alphanumeric(key)) {
    return std::unexpected(
        ShortcutError{ShortcutError::Kind::KeyNotAlphanumeric, std::string(key_text)});
  }
  // With "+t" this part is empty, and the chord fails with NoModifier.
  auto modifiers = parse_modifier_set(trimmed.substr(0, plus));
  if (!modifiers) {
    return std::unexpected(std::move(modifiers.error()));
  }
  // The key is known to be ASCII by now, so narrowing it to char loses nothing.
  return KeyChord{internal::ascii_lower(static_cast<char>(key)), *modifiers};
}

ResolvedModifiers ShortcutConfig::resolved_modifiers() const {
  ResolvedModifiers resolved;
  // Two equal sets could not be told apart, so alt with alt becomes ctrl and shift+ctrl.
  if (!translation.empty() && !translation_second.empty() && translation != translation_second) {
    resolved.translation = translation;
    resolved.translation_second = translation_second;
  } else {
    resolved.translation = ModifierSet{.ctrl = true};
    resolved.translation_second = ModifierSet{.shift = true, .ctrl = true};
  }
  // The fall-back is not checked again: with a translation set of alt, delete may end up
  // equal to it, and the order in which the key handling tries the shortcuts decides.
  if (delete_candidate.empty() || delete_candidate == resolved.translation ||
      delete_candidate == resolved.translation_second) {
    resolved.delete_candidate = ModifierSet{.alt = true};
  } else {
    resolved.delete_candidate = delete_candidate;
  }
  return resolved;
}

} // namespace kestrune::platform
