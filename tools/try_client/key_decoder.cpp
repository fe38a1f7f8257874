/*
 * Turns raw terminal bytes into key events or client commands, at most one action for each call of
 * KeyDecoder::next. It takes the pushed-back byte or reads one, settles what an Esc means, and
 * leaves the rest to key_of_csi, key_of_ss3 or key_of_byte, which may read further bytes from the
 * same source. These build events with plain_key and printable_key; finish then applies the Ctrl-X
 * prefix and Caps Lock. The pushed-back byte and the prefix survive between calls, so one decoder
 * must serve a stream from start to end.
 */
#include "tools/try_client/key_decoder.h"

#include <array>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::try_client {
namespace {

using server::KeyEvent;

// Windows virtual-key codes.
constexpr std::uint32_t kBackspace = 0x08;
constexpr std::uint32_t kTab = 0x09;
constexpr std::uint32_t kEnter = 0x0D;
constexpr std::uint32_t kEscape = 0x1B;
constexpr std::uint32_t kSpace = 0x20;
constexpr std::uint32_t kPageUp = 0x21;
constexpr std::uint32_t kPageDown = 0x22;
constexpr std::uint32_t kEnd = 0x23;
constexpr std::uint32_t kHome = 0x24;
constexpr std::uint32_t kLeft = 0x25;
constexpr std::uint32_t kUp = 0x26;
constexpr std::uint32_t kRight = 0x27;
constexpr std::uint32_t kDown = 0x28;
constexpr std::uint32_t kInsert = 0x2D;
constexpr std::uint32_t kDelete = 0x2E;
constexpr std::uint32_t kF1 = 0x70;

// The digits' shifted characters on a US keyboard, from 0 to 9.
constexpr std::string_view kShiftedDigits = ")!@#$%^&*(";

// The other keys of a US keyboard: plain character, shifted character, virtual-key code.
struct PunctuationKey {
  char plain;
  char shifted;
  std::uint32_t virtual_key;
};
// Searched both ways: printable_key goes from either character to the key, key_of_code from the
// plain character to the shifted one.
constexpr std::array<PunctuationKey, 11> kPunctuationKeys{{
    {';', ':', 0xBA},
    {'=', '+', 0xBB},
    {',', '<', 0xBC},
    {'-', '_', 0xBD},
    {'.', '>', 0xBE},
    {'/', '?', 0xBF},
    {'`', '~', 0xC0},
    {'[', '{', 0xDB},
    {'\\', '|', 0xDC},
    {']', '}', 0xDD},
    {'\'', '"', 0xDE},
}};

// Leaves the character unset, so the case and shift steps in key_of_code and finish pass over keys
// such as the arrows.
KeyEvent plain_key(std::uint32_t virtual_key) {
  return KeyEvent{.virtual_key = virtual_key};
}

// The modifier parameter of an escape sequence: 1 + the sum of shift 1, alt 2, ctrl 4, meta 8.
void apply_modifier_parameter(KeyEvent& event, int parameter) {
  if (parameter < 2) {
    return;
  }
  // 6 gives bits 5, that is shift and ctrl. Each flag is or-ed in, so a shift set earlier by
  // printable_key or for the final byte Z is kept.
  const int bits = parameter - 1;
  event.modifiers.shift = event.modifiers.shift || (bits & 1) != 0;
  event.modifiers.alt = event.modifiers.alt || (bits & 2) != 0;
  event.modifiers.ctrl = event.modifiers.ctrl || (bits & 4) != 0;
  event.modifiers.win = event.modifiers.win || (bits & 8) != 0;
}

// Splits at semicolons and keeps empty pieces as 0, so positions hold: "1;5" gives {1, 5}, ";5"
// gives {0, 5} and an empty text gives {0}. from_chars leaves value at 0 when a piece does not
// start with a number or does not fit an int.
std::vector<int> parameters_of(std::string_view text) {
  std::vector<int> parameters;
  while (true) {
    const std::size_t semicolon = text.find(';');
    const std::string_view piece = text.substr(0, semicolon);
    int value = 0;
    std::from_chars(piece.data(), piece.data() + piece.size(), value);
    parameters.push_back(value);
    if (semicolon == std::string_view::npos) {
      return parameters;
    }
    text.remove_prefix(semicolon + 1);
  }
}

// A key that a terminal reports by its character code with modifiers (modifyOtherKeys, CSI u).
std::optional<KeyEvent> key_of_code(int code, int modifier_parameter) {
  KeyEvent event;
  switch (code) {
  case 8:
  case 127:
    event = plain_key(kBackspace);
    break;
  case 9:
    event = plain_key(kTab);
    break;
  case 13:
    event = plain_key(kEnter);
    break;
  case 27:
    event = plain_key(kEscape);
    break;
  default:
    if (code < 0x20 || code > 0x7E) {
      return std::nullopt;
    }
    event = printable_key(static_cast<char>(code));
  }
  apply_modifier_parameter(event, modifier_parameter);
  if (event.modifiers.shift && event.character) {
    // Shift reported beside the plain character: the character the key makes with it.
    const char32_t c = *event.character;
    // For code 51 with parameter 6, '3' becomes '#'. A character that is already shifted matches
    // no branch and stays as it is.
    if (c >= U'a' && c <= U'z') {
      event.character = c - U'a' + U'A';
    } else if (c >= U'0' && c <= U'9') {
      event.character = static_cast<char32_t>(kShiftedDigits[c - U'0']);
    } else {
      for (const PunctuationKey& key : kPunctuationKeys) {
        if (c == static_cast<char32_t>(key.plain)) {
          event.character = static_cast<char32_t>(key.shifted);
        }
      }
    }
  }
  if ((event.modifiers.ctrl || event.modifiers.alt) && event.character &&
      *event.character >= U'A' && *event.character <= U'Z') {
    // With ctrl or alt a letter is compared as its lower case (the translate-selection chord).
    event.character = *event.character - U'A' + U'a';
  }
  return event;
}

} // namespace

// Shift is derived from the character, since the byte alone says nothing of the Shift key. Letter
// keys have their upper-case ASCII code, so 'a' and 'A' both give 0x41 and differ in shift.
KeyEvent printable_key(char c) {
  KeyEvent event{.character = static_cast<char32_t>(static_cast<unsigned char>(c))};
  if (c >= 'a' && c <= 'z') {
    event.virtual_key = static_cast<std::uint32_t>(c - 'a' + 'A');
  } else if (c >= 'A' && c <= 'Z') {
    event.virtual_key = static_cast<std::uint32_t>(c);
    event.modifiers.shift = true;
  } else if ((c >= '0' && c <= '9') || c == ' ') {
    event.virtual_key = static_cast<std::uint32_t>(c);
  } else if (const std::size_t digit = kShiftedDigits.find(c); digit != std::string_view::npos) {
    // The position in kShiftedDigits is the digit: '#' is at 3, which gives the key code of '3'.
    event.virtual_key = static_cast<std::uint32_t>('0' + digit);
    event.modifiers.shift = true;
  } else {
    for (const PunctuationKey& key : kPunctuationKeys) {
      if (c == key.plain || c == key.shifted) {
        event.virtual_key = key.virtual_key;
        event.modifiers.shift = c == key.shifted;
      }
    }
  }
  return event;
}

namespace {

// The control bytes named in the switch win over the general Ctrl-letter rule below: byte 8 is
// Backspace and not Ctrl-H, 9 is Tab and not Ctrl-I. Only a multi-byte UTF-8 character reads on
// from source.
std::optional<Action> key_of_byte(unsigned char byte, ByteSource& source) {
  switch (byte) {
  case 3: // Ctrl-C
  case 4: // Ctrl-D
    return Command::Quit;
  case 5:
    return Command::ToggleEnglish;
  case 7:
    return Command::ToggleGlosses;
  case 11:
    return Command::ToggleCaps;
  case 12:
    return Command::Redraw;
  case 8:
  case 127:
    return plain_key(kBackspace);
  case 9:
    return plain_key(kTab);
  case 10:
  case 13:
    return plain_key(kEnter);
  case 0: { // Ctrl-Space
    KeyEvent event = printable_key(' ');
    event.modifiers.ctrl = true;
    return event;
  }
  default:
    break;
  }
  // Byte 24 gives 'a' + 23, the x key with ctrl, which finish takes as its prefix.
  if (byte >= 1 && byte <= 26) {
    // Ctrl and a letter: the letter's key with ctrl held.
    KeyEvent event = printable_key(static_cast<char>('a' + byte - 1));
    event.modifiers.ctrl = true;
    return event;
  }
  if (byte < 0x20) {
    return std::nullopt; // Ctrl with \ ] ^ _: nothing the server knows
  }
  if (byte < 0x7F) {
    return printable_key(static_cast<char>(byte));
  }
  // A character typed in UTF-8 (from another input method of the terminal): it has no key.
  const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
  if (length == 0) {
    return std::nullopt;
  }
  // The mask keeps the lead byte's payload bits: E4 BD A0 starts as 4, becomes 0x13D and ends as
  // 0x4F60.
  char32_t c = byte & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    const ByteRead more = source.next(kEscapeWait);
    if (more.kind != ByteRead::Kind::Byte || (more.byte & 0xC0) != 0x80) {
      return std::nullopt;
    }
    c = (c << 6) | (more.byte & 0x3F);
  }
  if (c < 0x80 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return std::nullopt;
  }
  return KeyEvent{.character = c};
}

// The rest of "Esc [": parameter bytes up to the final byte.
std::optional<Action> key_of_csi(ByteSource& source) {
  std::string parameters;
  unsigned char final_byte = 0;
  while (true) {
    const ByteRead read = source.next(kEscapeWait);
    if (read.kind != ByteRead::Kind::Byte) {
      return std::nullopt;
    }
    if (read.byte >= 0x40 && read.byte <= 0x7E) {
      final_byte = read.byte;
      break;
    }
    // Bounds the text held for a sequence that never reaches its final byte. Bytes that come after
    // giving up are read as ordinary keys.
    if (parameters.size() > 32) {
      return std::nullopt;
    }
    parameters.push_back(static_cast<char>(read.byte));
  }
  const std::vector<int> values = parameters_of(parameters);
  // Absent parameters read as 0, so "Esc [ C" is a plain Right arrow, while "Esc [ 1 ; 5 C" has
  // modifier 5, which is Ctrl+Right.
  const auto value = [&](std::size_t k) { return k < values.size() ? values[k] : 0; };
  KeyEvent event;
  int modifier = value(1);
  switch (final_byte) {
  case 'A':
    event = plain_key(kUp);
    break;
  case 'B':
    event = plain_key(kDown);
    break;
  case 'C':
    event = plain_key(kRight);
    break;
  case 'D':
    event = plain_key(kLeft);
    break;
  case 'H':
    event = plain_key(kHome);
    break;
  case 'F':
    event = plain_key(kEnd);
    break;
  case 'Z':
    event = plain_key(kTab);
    event.modifiers.shift = true;
    break;
  case 'u':
    // key_of_code has already applied the modifiers, so its event skips the common step at the
    // end.
    if (auto key = key_of_code(value(0), value(1))) {
      return *key;
    }
    return std::nullopt;
  case '~':
    switch (value(0)) {
    case 1:
    case 7:
      event = plain_key(kHome);
      break;
    case 2:
      event = plain_key(kInsert);
      break;
    case 3:
      event = plain_key(kDelete);
      break;
    case 4:
    case 8:
      event = plain_key(kEnd);
      break;
    case 5:
      event = plain_key(kPageUp);
      break;
    case 6:
      event = plain_key(kPageDown);
      break;
    case 27: // modifyOtherKeys: 27 ; modifiers ; code
      if (auto key = key_of_code(value(2), value(1))) {
        return *key;
      }
      return std::nullopt;
    default:
      return std::nullopt;
    }
    break;
  default:
    return std::nullopt;
  }
  apply_modifier_parameter(event, modifier);
  return event;
}

// The rest of "Esc O": the keypad's forms of the arrows, Home and End, and F1 to F4.
std::optional<Action> key_of_ss3(ByteSource& source) {
  const ByteRead read = source.next(kEscapeWait);
  if (read.kind != ByteRead::Kind::Byte) {
    return std::nullopt;
  }
  switch (read.byte) {
  case 'A':
    return plain_key(kUp);
  case 'B':
    return plain_key(kDown);
  case 'C':
    return plain_key(kRight);
  case 'D':
    return plain_key(kLeft);
  case 'H':
    return plain_key(kHome);
  case 'F':
    return plain_key(kEnd);
  case 'P':
  case 'Q':
  case 'R':
  case 'S':
    // The function-key codes are consecutive, as are the letters: 'R' is 2 past 'P' and gives
    // 0x72, F3.
    return plain_key(kF1 + (read.byte - 'P'));
  default:
    return std::nullopt;
  }
}

} // namespace

// Ignores the wait and never reports TimedOut. Once the text is used up every call reports Ended,
// so an Esc at the very end still comes out as the key and the following call gives Quit.
ByteRead TextByteSource::next(std::optional<std::chrono::milliseconds>) {
  if (position_ >= text_.size()) {
    return ByteRead{ByteRead::Kind::Ended};
  }
  return ByteRead{ByteRead::Kind::Byte, static_cast<unsigned char>(text_[position_++])};
}

std::optional<Action> KeyDecoder::next(ByteSource& source, const KeyState& state,
                                       std::optional<std::chrono::milliseconds> idle) {
  // A pushed-back byte is used first and without waiting, so idle matters only when the source is
  // asked.
  const ByteRead first = pending_ ? ByteRead{ByteRead::Kind::Byte, *pending_} : source.next(idle);
  pending_.reset();
  // Idle bypasses finish, so a waiting Ctrl-X prefix outlives a pause in typing.
  if (first.kind == ByteRead::Kind::TimedOut) {
    return Command::Idle;
  }
  if (first.kind != ByteRead::Kind::Byte) {
    return Command::Quit;
  }
  std::optional<Action> action;
  if (first.byte == 27) {
    ByteRead second = source.next(kEscapeWait);
    if (!alt_after_escape_ && second.kind == ByteRead::Kind::Byte && second.byte != '[' &&
        second.byte != 'O') {
      // Holds the byte for the next call and acts as if nothing had followed, so "Esc a" gives the
      // Esc key and then a.
      pending_ = second.byte;
      second = ByteRead{ByteRead::Kind::TimedOut};
    }
    if (second.kind != ByteRead::Kind::Byte || second.byte == 27) {
      // Nothing follows soon: the Esc key itself. (Esc Esc is two of them; the second one
      // still waits its turn in the decoder.)
      action = plain_key(kEscape);
      if (second.kind == ByteRead::Kind::Byte) {
        pending_ = second.byte;
      }
    } else if (second.byte == '[') {
      action = key_of_csi(source);
    } else if (second.byte == 'O') {
      action = key_of_ss3(source);
    } else {
      // Alt and a key.
      action = key_of_byte(second.byte, source);
      if (auto* event = action ? std::get_if<KeyEvent>(&*action) : nullptr) {
        event->modifiers.alt = true;
      }
    }
  } else {
    action = key_of_byte(first.byte, source);
  }
  return finish(std::move(action), state);
}

std::optional<Action> KeyDecoder::finish(std::optional<Action> action, const KeyState& state) {
  // A byte that made no key does not use up the prefix, whereas a command clears it.
  if (!action) {
    return std::nullopt;
  }
  auto* event = std::get_if<KeyEvent>(&*action);
  if (event == nullptr) {
    ctrl_prefix_ = false;
    return action;
  }
  // The prefix flag is tested too, so that Ctrl-X typed twice yields one Ctrl+X event.
  if (event->virtual_key == 'X' && event->modifiers.ctrl && !event->modifiers.alt &&
      !ctrl_prefix_) {
    ctrl_prefix_ = true; // Ctrl-X: the next key goes with ctrl held
    return std::nullopt;
  }
  if (ctrl_prefix_) {
    ctrl_prefix_ = false;
    event->modifiers.ctrl = true;
    if (event->character && *event->character >= U'A' && *event->character <= U'Z') {
      event->character = *event->character - U'A' + U'a';
    }
  }
  // Comes after the prefix step because ctrl must be settled here: with ctrl or alt a letter keeps
  // its case. The caps flag goes on every key, but only the character changes, not the shift flag
  // or the key code.
  if (state.caps) {
    event->modifiers.caps = true;
    // Caps Lock turns a letter's case, and Shift turns it back.
    if (event->character && !event->modifiers.ctrl && !event->modifiers.alt) {
      const char32_t c = *event->character;
      if (c >= U'a' && c <= U'z') {
        event->character = c - U'a' + U'A';
      } else if (c >= U'A' && c <= U'Z') {
        event->character = c - U'A' + U'a';
      }
    }
  }
  return action;
}

} // namespace kestrune::try_client
