// The terminal the client runs in: raw mode while a RawTerminal lives (no echo, no line
// editing, no signals from Ctrl-C, and, when standard output is the terminal too, xterm's
// report of keys with modifiers switched on for terminals that know it), the keyboard's bytes
// with a wait, and the window's width.
// Defined in terminal_posix.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "tools/try_client/key_decoder.h"

namespace kestrune::try_client {

class RawTerminal {
public:
  RawTerminal();
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

private:
  struct Saved;
  Saved* saved_ = nullptr;
};

// Standard input, read one byte at a time.
class TerminalByteSource final : public ByteSource {
public:
  ByteRead next(std::optional<std::chrono::milliseconds> wait) override;
};

// True when both standard input and standard output are terminals.
bool on_a_terminal();

// The terminal's width in columns; 80 when it cannot be told.
std::size_t terminal_columns();

} // namespace kestrune::try_client
