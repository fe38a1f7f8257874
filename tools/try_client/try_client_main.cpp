// kestrune_try: a developer's terminal client for the Linux build, standing in for the
// text-service component so that a person can type pinyin against a running server (`make run`).
// It reads keys from the terminal in raw mode, sends each as a Key request followed by the caret
// rectangle, and prints every frame's preedit and numbered candidates with their glosses, and
// every commit. With DISPLAY set the server's candidate window follows the imagined caret.
//
//   build/linux/kestrune_try                   type; Ctrl-C or Ctrl-D ends
//   build/linux/kestrune_try --keys "nihao1"   type these keys and end
//   options: --socket PATH (default: the server's socket), --caret X,Y (default 200,300)
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "apps/server/dispatch/main_loop.h"
#include "apps/server/ipc/internal/socket_path.h"
#include "kestrune/base/text.h"
#include "kestrune/core/candidate/part_of_speech.h"
#include "tests/support/pipe_test_codec.h"
#include "tests/support/socket_client.h"

namespace {

using kestrune::server::ClientMessage;
using kestrune::server::KeyEvent;
using kestrune::server::ServerMessage;
using kestrune::server::SessionId;

constexpr SessionId kSession{1};

// The terminal in raw mode while the object lives.
class RawTerminal {
public:
  RawTerminal() {
    if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios raw = saved_;
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
      raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0;
    }
  }
  ~RawTerminal() {
    if (active_) {
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

private:
  termios saved_{};
  bool active_ = false;
};

// Where the keys come from: the --keys text, or the terminal one byte at a time.
class KeySource {
public:
  explicit KeySource(std::optional<std::string> keys) : keys_(std::move(keys)) {}
  std::optional<unsigned char> next() {
    if (keys_) {
      if (position_ >= keys_->size()) {
        return std::nullopt;
      }
      return static_cast<unsigned char>((*keys_)[position_++]);
    }
    unsigned char byte = 0;
    return ::read(STDIN_FILENO, &byte, 1) == 1 ? std::optional<unsigned char>(byte) : std::nullopt;
  }

private:
  std::optional<std::string> keys_;
  std::size_t position_ = 0;
};

// The Windows virtual-key codes the server reads.
constexpr std::uint32_t kBackspace = 8;
constexpr std::uint32_t kTab = 9;
constexpr std::uint32_t kEnter = 13;
constexpr std::uint32_t kEscape = 27;
constexpr std::uint32_t kPageUp = 33;
constexpr std::uint32_t kPageDown = 34;

// One key from the terminal's bytes: printable ASCII with its character, the editing keys and
// the arrows and page keys of their escape sequences; none for Ctrl-C, Ctrl-D or the end.
std::optional<KeyEvent> read_key(KeySource& source) {
  const auto byte = source.next();
  if (!byte || *byte == 3 || *byte == 4) {
    return std::nullopt;
  }
  const unsigned char c = *byte;
  if (c == '\r' || c == '\n') {
    return KeyEvent{.virtual_key = kEnter};
  }
  if (c == 127 || c == 8) {
    return KeyEvent{.virtual_key = kBackspace};
  }
  if (c == '\t') {
    return KeyEvent{.virtual_key = kTab};
  }
  if (c == 27) {
    // "ESC [ A" and friends; a lone ESC from --keys or the terminal is Escape.
    const auto bracket = source.next();
    if (!bracket || *bracket != '[') {
      return KeyEvent{.virtual_key = kEscape};
    }
    const auto code = source.next();
    switch (code.value_or(0)) {
    case 'A':
      return KeyEvent{.virtual_key = 38};
    case 'B':
      return KeyEvent{.virtual_key = 40};
    case 'C':
      return KeyEvent{.virtual_key = 39};
    case 'D':
      return KeyEvent{.virtual_key = 37};
    case '5':
    case '6':
      source.next(); // the closing '~'
      return KeyEvent{.virtual_key = *code == '5' ? kPageUp : kPageDown};
    default:
      return KeyEvent{.virtual_key = kEscape};
    }
  }
  if (c < 0x20 || c >= 0x7F) {
    return KeyEvent{}; // a key the server does not know: it passes through
  }
  KeyEvent event{.character = char32_t(c)};
  if (c >= 'a' && c <= 'z') {
    event.virtual_key = c - 'a' + 'A';
  } else if (c >= 'A' && c <= 'Z') {
    event.virtual_key = c;
    event.modifiers.shift = true;
  } else if ((c >= '0' && c <= '9') || c == ' ') {
    event.virtual_key = c;
  }
  return event;
}

void print_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputs("\r\n", stdout);
  std::fflush(stdout);
}

std::string gloss_of(const kestrune::core::CandidateItem& item) {
  std::string gloss;
  if (item.reading) {
    gloss = *item.reading;
  }
  if (item.translation) {
    for (const kestrune::core::Sense& sense : item.translation->senses) {
      if (!gloss.empty()) {
        gloss += " · ";
      }
      if (sense.part_of_speech) {
        gloss += std::string(kestrune::core::part_of_speech_label(*sense.part_of_speech)) + " ";
      }
      gloss += sense.text;
      if (sense.reading) {
        gloss += "(" + *sense.reading + ")";
      }
    }
  }
  return gloss;
}

std::string describe(const kestrune::server::Frame& frame) {
  std::string preedit;
  for (const auto& segment : frame.preedit) {
    preedit += segment.text;
  }
  std::string line = "[" + preedit + "]";
  for (std::size_t i = 0; i < frame.candidates.items.size(); ++i) {
    const auto& item = frame.candidates.items[i];
    line += i == frame.highlight ? "  >" : "   ";
    line += std::to_string(i + 1) + "." + item.text;
    if (const std::string gloss = gloss_of(item); !gloss.empty()) {
      line += " (" + gloss + ")";
    }
  }
  if (frame.page_count >= 2) {
    line += "   " + std::to_string(frame.page + 1) + "/" + std::to_string(frame.page_count);
  }
  if (frame.sentence) {
    line += "   ☁ " + *frame.sentence;
  }
  if (frame.notice) {
    line += "   (" + *frame.notice + ")";
  }
  return line;
}

struct Options {
  std::optional<std::filesystem::path> socket;
  std::optional<std::string> keys;
  std::int32_t caret_x = 200;
  std::int32_t caret_y = 300;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) {
      return std::nullopt;
    }
    const std::string value = argv[++i];
    if (arg == "--socket") {
      options.socket = value;
    } else if (arg == "--keys") {
      options.keys = value;
    } else if (arg == "--caret" &&
               std::sscanf(value.c_str(), "%d,%d", &options.caret_x, &options.caret_y) == 2) {
    } else {
      return std::nullopt;
    }
  }
  return options;
}

class Client {
public:
  Client(kestrune::server::ByteStream& stream, const Options& options)
      : stream_(stream), options_(options) {}

  bool tell(const ClientMessage& message) {
    return static_cast<bool>(kestrune::test_support::send_request(stream_, message));
  }
  std::optional<ServerMessage> ask(const ClientMessage& message) {
    if (!tell(message)) {
      return std::nullopt;
    }
    auto reply = kestrune::test_support::receive_reply(stream_);
    if (!reply) {
      print_line("kestrune_try: " + reply.error());
      return std::nullopt;
    }
    return *reply;
  }

  // One key: the request, the caret while composing, the frame or the commit printed.
  bool key(KeyEvent event) {
    event.modifiers.english_mode = english_;
    auto reply = ask(ClientMessage{ClientMessage::Key{kSession, event}});
    if (!reply) {
      return false;
    }
    const auto* result = std::get_if<kestrune::server::reply::KeyResult>(&reply->kind);
    if (result == nullptr) {
      return true;
    }
    if (result->commit) {
      text_ += *result->commit;
      print_line("提交: " + *result->commit + "      文字: " + text_);
    } else if (result->outcome == kestrune::server::KeyOutcome::Passthrough && event.character) {
      kestrune::base::append_utf8(text_, *event.character);
      print_line("直通: " + kestrune::base::to_utf8(*event.character) + "      文字: " + text_);
    }
    if (!result->frame.preedit.empty() || !result->frame.candidates.items.empty()) {
      print_line(describe(result->frame));
      // The caret moves on with the text, so the window can be seen to follow it.
      const auto x = options_.caret_x +
                     8 * static_cast<std::int32_t>(kestrune::base::count_code_points(text_) % 80);
      tell(ClientMessage{ClientMessage::PositionCandidates{
          kSession,
          kestrune::server::ScreenRect{x, options_.caret_y, x + 2, options_.caret_y + 20}}});
    }
    // A click on the status bar's mode cell asks for the other mode.
    if (auto sync = ask(ClientMessage{ClientMessage::SyncMode{kSession}})) {
      if (const auto* mode = std::get_if<kestrune::server::reply::ModeSync>(&sync->kind);
          mode && mode->english) {
        english_ = *mode->english;
        print_line(english_ ? "(英文模式)" : "(中文模式)");
        tell(ClientMessage{ClientMessage::ModeChanged{kSession, english_}});
      }
    }
    return true;
  }

private:
  kestrune::server::ByteStream& stream_;
  const Options& options_;
  std::string text_;
  bool english_ = false;
};

} // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: kestrune_try [--socket PATH] [--keys KEYS] [--caret X,Y]\n");
    return 2;
  }
  const std::filesystem::path socket = options->socket.value_or(
      kestrune::server::internal::pipe_socket_path(kestrune::server::kPipeName));
  auto stream = kestrune::test_support::connect_to_socket(socket);
  if (!stream) {
    std::fprintf(stderr, "kestrune_try: no server at %s (start one with `make run`)\n",
                 socket.c_str());
    return 1;
  }
  Client client(*stream, *options);
  client.tell(ClientMessage{ClientMessage::OpenSession{kSession, std::string("kestrune_try"),
                                                       kestrune::server::kProtocolVersion}});
  client.tell(ClientMessage{ClientMessage::ModeChanged{kSession, false}});

  std::optional<RawTerminal> raw;
  if (!options->keys) {
    raw.emplace();
    print_line("输入拼音（数字选词，空格上屏，Ctrl-C 结束）");
  }
  KeySource source(options->keys);
  while (auto key = read_key(source)) {
    if (!client.key(*key)) {
      print_line("kestrune_try: the server has gone");
      return 1;
    }
  }
  client.tell(ClientMessage{ClientMessage::CloseSession{kSession}});
  // CloseSession has no reply; a Poll's reply shows it was handled before the socket closes.
  client.ask(ClientMessage{ClientMessage::Poll{kSession}});
  return 0;
}
