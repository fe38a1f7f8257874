// What the terminal client reads from the keyboard: the bytes a terminal sends, turned into the
// key events a Windows text-service component would send for the same keys (virtual-key code,
// character and modifiers, US layout), or into one of the client's own commands.
//
//   KeyDecoder decoder;
//   while (auto action = decoder.next(source, state)) { ... }
//
// A terminal cannot send every key the server handles, so some come by other ways:
// - a lone Esc is told from the start of an escape sequence by a short wait (kEscapeWait);
// - Shift+digit arrives as the shifted character ("!" for Shift+1) and goes out as the digit
//   key with shift held and that character, as a Windows keyboard sends it;
// - Ctrl+digit arrives as the digit in most terminals: Ctrl-X before a key sends that key with
//   ctrl held (Ctrl-X 3 is Ctrl+3, Ctrl-X # is Ctrl+Shift+3); terminals that report modified
//   keys themselves (xterm's modifyOtherKeys, the "CSI u" form) need no prefix;
// - Alt+key arrives as Esc followed by the key;
// - Ctrl-E switches between Chinese and English mode, Ctrl-K stands for Caps Lock, which a
//   terminal does not report.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "apps/server/ipc/client_message.h"

namespace kestrune::try_client {

// How long a byte after Esc may take to count as part of the same key.
inline constexpr std::chrono::milliseconds kEscapeWait{40};

// One byte from the terminal, or why there is none.
struct ByteRead {
  enum class Kind : std::uint8_t { Byte, TimedOut, Ended };
  Kind kind = Kind::Ended;
  unsigned char byte = 0;
};

class ByteSource {
public:
  virtual ~ByteSource() = default;
  // The next byte, waiting at most `wait` (none: as long as it takes).
  virtual ByteRead next(std::optional<std::chrono::milliseconds> wait) = 0;
};

// The client's own commands, which never reach the server as keys.
enum class Command : std::uint8_t {
  Quit,          // Ctrl-C, Ctrl-D, the end of the input
  ToggleEnglish, // Ctrl-E
  ToggleCaps,    // Ctrl-K
  ToggleGlosses, // Ctrl-G: the highlighted candidate's glosses, or every candidate's
  Redraw,        // Ctrl-L
  Idle,          // no key came within the wait the caller asked for
};

using Action = std::variant<server::KeyEvent, Command>;

// The state that changes what a key sends.
struct KeyState {
  bool caps = false; // the client's Caps Lock: letters change case and carry `caps`
};

class KeyDecoder {
public:
  // `alt_after_escape`: Esc and a key at once is Alt with that key, as a terminal sends it.
  // Text with no timing in it (--keys) turns it off: there Esc is always the Esc key, unless
  // an escape sequence ("Esc [ A") follows.
  explicit KeyDecoder(bool alt_after_escape = true) : alt_after_escape_(alt_after_escape) {}

  // The next action; none while a prefix (Ctrl-X) waits for its key or a byte could not be
  // made into a key (the caller asks again). Quit at the end of the input; Idle when `idle` is
  // given and no key began within it.
  std::optional<Action> next(ByteSource& source, const KeyState& state,
                             std::optional<std::chrono::milliseconds> idle = std::nullopt);

private:
  // The prefix, Caps Lock and the case of letters, on a decoded action.
  std::optional<Action> finish(std::optional<Action> action, const KeyState& state);

  bool alt_after_escape_;
  bool ctrl_prefix_ = false;
  std::optional<unsigned char> pending_; // a byte read after an Esc that was the Esc key
};

// The bytes of a text, as if typed (the --keys option): no byte ever makes one wait.
class TextByteSource final : public ByteSource {
public:
  explicit TextByteSource(std::string text) : text_(std::move(text)) {}
  ByteRead next(std::optional<std::chrono::milliseconds> wait) override;

private:
  std::string text_;
  std::size_t position_ = 0;
};

// The key event of a printable ASCII character typed on a US keyboard: its virtual-key code,
// shift for the characters that need it, the character itself.
server::KeyEvent printable_key(char c);

} // namespace kestrune::try_client
