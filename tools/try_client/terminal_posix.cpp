#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tools/try_client/terminal.h"

namespace kestrune::try_client {

// Level 1 of xterm's modifyOtherKeys: keys such as Ctrl+digit, which a terminal otherwise
// sends as the plain digit, come as escape sequences with their modifiers; others are ignored.
constexpr const char* kReportModifiedKeys = "\x1b[>4;1m";
constexpr const char* kStopReportingModifiedKeys = "\x1b[>4;0m";

struct RawTerminal::Saved {
  termios settings{};
  bool reports_modified_keys = false; // the mode was set on standard output and must be reset
};

RawTerminal::RawTerminal() {
  termios current{};
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &current) != 0) {
    return;
  }
  termios raw = current;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) {
    return;
  }
  // The mode is the terminal's: into a pipe or a file its sequences are only noise.
  const bool output_is_terminal = ::isatty(STDOUT_FILENO) != 0;
  saved_ = new Saved{current, output_is_terminal};
  if (output_is_terminal) {
    std::fputs(kReportModifiedKeys, stdout);
    std::fflush(stdout);
  }
}

RawTerminal::~RawTerminal() {
  if (saved_ != nullptr) {
    if (saved_->reports_modified_keys) {
      std::fputs(kStopReportingModifiedKeys, stdout);
      std::fflush(stdout);
    }
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_->settings);
    delete saved_;
  }
}

ByteRead TerminalByteSource::next(std::optional<std::chrono::milliseconds> wait) {
  if (wait) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = 0;
    do {
      ready = ::poll(&input, 1, static_cast<int>(wait->count()));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
      return ByteRead{ByteRead::Kind::TimedOut};
    }
  }
  unsigned char byte = 0;
  ssize_t read = 0;
  do {
    read = ::read(STDIN_FILENO, &byte, 1);
  } while (read < 0 && errno == EINTR);
  return read == 1 ? ByteRead{ByteRead::Kind::Byte, byte} : ByteRead{ByteRead::Kind::Ended};
}

bool on_a_terminal() {
  return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
}

std::size_t terminal_columns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

} // namespace kestrune::try_client
