// kestrune_try: a developer's terminal client for the Linux build, standing in for the
// text-service component so that a person can type pinyin against a running server (`make run`).
// It reads keys from the terminal in raw mode and sends each as the Key request that Windows
// would make of it (key_decoder.h says how keys a terminal cannot send are typed), followed by
// the caret rectangle; on a terminal it keeps one status area up to date (status_area.h),
// elsewhere it prints a line per frame and per commit. With DISPLAY set the server's candidate
// window follows the imagined caret. When the server goes away (a restart) the client says so
// within a second, key or no key, tries to connect again every half second, and once the
// server is back says so, opens a new session and sends the keys that had found it gone.
//
//   build/linux/kestrune_try                   type; Ctrl-C or Ctrl-D ends
//   build/linux/kestrune_try --keys "nihao1"   type these keys (bytes as a terminal sends them)
//   options: --socket PATH (default: the server's socket), --caret X,Y (default 200,300),
//            --all-glosses (the glosses of every candidate, not only the highlighted one's),
//            --help, --version
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "apps/server/dispatch/main_loop.h"
#include "apps/server/ipc/internal/socket_path.h"
#include "apps/server/startup/version.h"
#include "kestrune/base/text.h"
#include "tests/support/pipe_test_codec.h"
#include "tests/support/socket_client.h"
#include "tools/try_client/key_decoder.h"
#include "tools/try_client/status_area.h"
#include "tools/try_client/terminal.h"

namespace {

using kestrune::server::ClientMessage;
using kestrune::server::KeyEvent;
using kestrune::server::ServerMessage;
using kestrune::server::SessionId;
using kestrune::try_client::Command;

constexpr SessionId kSession{1};
// While composing, how long the client waits for a key before it asks the server again (the
// re-ranked candidates and the cloud's answers come in the background).
constexpr std::chrono::milliseconds kRefresh{250};
// How often the client tries to connect again while the server is gone, and, while no key
// comes, asks whether the server is still there: either way it tells within a second.
constexpr std::chrono::milliseconds kReconnect{500};
constexpr std::chrono::milliseconds kWatch{500};

constexpr std::string_view kServerGone = "(服务端已断开，每半秒重连一次；Ctrl-C 结束)";
constexpr std::string_view kServerBack = "(服务端已重新连接)";

constexpr std::string_view kHelp =
    "岚舟 · 输入拼音；数字选词，空格上屏，Esc 取消，方向键和翻页键照常。"
    "Alt+数字删词，Ctrl-X 后按数字上屏译文；组句中 Shift+数字打它的标点。"
    "Ctrl-E 中/英，Ctrl-K 大写锁定，Ctrl-G 全部释义，Ctrl-L 重画，Ctrl-C 结束。";

constexpr std::string_view kUsage =
    "usage: kestrune_try [--socket PATH] [--keys KEYS] [--caret X,Y] [--all-glosses]\n";

// --help: what the client is and its options, on standard output.
void print_help(const std::filesystem::path& default_socket) {
  std::string text(kUsage);
  text += "\n"
          "The terminal client of the Linux build: it stands in for the text-service component,\n"
          "sends the keys typed in the terminal to a running server (make run) and shows the\n"
          "composition, the candidates and what was committed. When the server goes away it\n"
          "says so, connects again once the server is back and sends the keys typed meanwhile.\n"
          "\n"
          "  --socket PATH   the server's socket (default: " +
          default_socket.string() +
          ")\n"
          "  --keys KEYS     type these keys (bytes as a terminal sends them), then end\n"
          "  --caret X,Y     where the imagined caret is (default 200,300)\n"
          "  --all-glosses   the glosses of every candidate, not only the highlighted one's\n"
          "  --help          this text\n"
          "  --version       the version\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
}

struct Options {
  std::optional<std::filesystem::path> socket;
  std::optional<std::string> keys;
  std::int32_t caret_x = 200;
  std::int32_t caret_y = 300;
  bool all_glosses = false;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--all-glosses") {
      options.all_glosses = true;
      continue;
    }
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

void write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Where the output goes: the status area redrawn in place, or a transcript.
class Screen {
public:
  explicit Screen(bool status_area) : status_area_(status_area) {}

  bool status_area() const { return status_area_; }

  // The status area as it is now, over the one drawn before.
  void draw(const kestrune::try_client::ClientView& view) {
    const auto lines =
        kestrune::try_client::status_lines(view, kestrune::try_client::terminal_columns() - 1);
    std::string out = "\r";
    if (drawn_ > 1) {
      out += "\x1b[" + std::to_string(drawn_ - 1) + "A";
    }
    for (std::size_t k = 0; k < lines.size(); ++k) {
      out += "\r" + lines[k] + "\x1b[K";
      if (k + 1 < lines.size()) {
        out += "\r\n";
      }
    }
    out += "\x1b[J";
    write(out);
    drawn_ = lines.size();
  }
  // The screen cleared, the help and the area drawn again.
  void redraw(const kestrune::try_client::ClientView& view) {
    write("\x1b[H\x1b[2J");
    drawn_ = 0;
    help();
    draw(view);
  }
  void help() { write(std::string(kHelp) + "\r\n\r\n"); }
  // Leaves the area where it is, the shell's prompt below it.
  void finish() {
    if (status_area_ && drawn_ > 0) {
      write("\r\n");
    }
  }
  void line(const std::string& text) { write(text + "\r\n"); }

private:
  bool status_area_;
  std::size_t drawn_ = 0;
};

class Client {
public:
  Client(std::filesystem::path socket, const Options& options, Screen& screen)
      : socket_(std::move(socket)), options_(options), screen_(screen) {
    view_.all_glosses = options.all_glosses;
  }

  // Connects and opens the session, in the mode the client is in; false when nothing accepts.
  bool connect() {
    stream_ = kestrune::test_support::connect_to_socket(socket_);
    if (!stream_) {
      return false;
    }
    gone_ = false;
    tell(ClientMessage{ClientMessage::OpenSession{kSession, std::string("kestrune_try"),
                                                  kestrune::server::kProtocolVersion}});
    tell(ClientMessage{ClientMessage::ModeChanged{kSession, view_.english}});
    return !gone_;
  }
  // True once a request or a reply failed: the server has gone until connect() succeeds.
  bool gone() const { return gone_; }

  bool tell(const ClientMessage& message) {
    if (gone_ || !stream_ || !kestrune::test_support::send_request(*stream_, message)) {
      lost();
      return false;
    }
    return true;
  }
  std::optional<ServerMessage> ask(const ClientMessage& message) {
    if (!tell(message)) {
      return std::nullopt;
    }
    auto reply = kestrune::test_support::receive_reply(*stream_);
    if (!reply) {
      lost();
      return std::nullopt;
    }
    return *reply;
  }

  // The server's state went with it: what the area showed of it is cleared and the loss said.
  void show_gone() {
    view_.frame = {};
    show_event(kServerGone);
  }
  void show_back() { show_event(kServerBack); }

  bool composing() const {
    return !view_.frame.preedit.empty() || !view_.frame.candidates.items.empty();
  }
  kestrune::try_client::KeyState key_state() const { return {.caps = view_.caps}; }
  const kestrune::try_client::ClientView& view() const { return view_; }

  void show() {
    if (screen_.status_area()) {
      screen_.draw(view_);
    }
  }

  // One key: the request, the selection when the server asks for it, the caret while
  // composing, the frame or the commit shown, and the status bar's mode request.
  bool key(KeyEvent event) {
    event.modifiers.english_mode = view_.english;
    auto reply = ask(ClientMessage{ClientMessage::Key{kSession, event}});
    if (!reply) {
      return false;
    }
    if (const auto* request =
            std::get_if<kestrune::server::reply::RequestSelection>(&reply->kind)) {
      // The translate-selection chord: the document is the selection.
      reply = ask(ClientMessage{
          ClientMessage::Selection{kSession, request->request, view_.document, caret()}});
      if (!reply) {
        return false;
      }
    }
    if (const auto* result = std::get_if<kestrune::server::reply::KeyResult>(&reply->kind)) {
      took(event, *result);
    }
    sync_mode();
    show();
    return true;
  }

  // The client's own commands.
  void command(Command command) {
    switch (command) {
    case Command::ToggleEnglish:
      set_english(!view_.english);
      break;
    case Command::ToggleCaps:
      view_.caps = !view_.caps;
      view_.event = view_.caps ? "(大写锁定)" : "(大写锁定关)";
      break;
    case Command::ToggleGlosses:
      view_.all_glosses = !view_.all_glosses;
      break;
    case Command::Redraw:
      if (screen_.status_area()) {
        screen_.redraw(view_);
      }
      return;
    case Command::Idle:
      refresh();
      return;
    case Command::Quit:
      return;
    }
    if (!screen_.status_area() && !view_.event.empty()) {
      screen_.line(view_.event);
    }
    show();
  }

private:
  kestrune::server::ScreenRect caret() const {
    // The caret moves on with the text, so the window can be seen to follow it.
    const auto x =
        options_.caret_x +
        8 * static_cast<std::int32_t>(kestrune::base::count_code_points(view_.document) % 80);
    return kestrune::server::ScreenRect{x, options_.caret_y, x + 2, options_.caret_y + 20};
  }

  void took(const KeyEvent& event, const kestrune::server::reply::KeyResult& result) {
    view_.event.clear();
    if (result.commit) {
      view_.document += *result.commit;
      view_.event = "提交: " + *result.commit;
    } else if (result.outcome == kestrune::server::KeyOutcome::Passthrough) {
      passed_through(event);
    }
    view_.frame = result.frame;
    if (!screen_.status_area()) {
      if (!view_.event.empty()) {
        screen_.line(view_.event + "      文字: " + view_.document);
      }
      if (composing()) {
        screen_.line(kestrune::try_client::transcript_line(view_.frame, view_.all_glosses));
      }
    }
    if (composing()) {
      tell(ClientMessage{ClientMessage::PositionCandidates{kSession, caret()}});
    }
  }

  // What the application does with a key the server lets through.
  void passed_through(const KeyEvent& event) {
    if (event.modifiers.ctrl || event.modifiers.alt || event.modifiers.win) {
      view_.event = "直通: 快捷键";
    } else if (event.virtual_key == 8) {
      if (!view_.document.empty()) {
        const std::size_t length = kestrune::base::count_code_points(view_.document);
        view_.document =
            std::string(kestrune::base::slice_code_points(view_.document, 0, length - 1));
      }
      view_.event = "直通: 退格";
    } else if (event.virtual_key == 13) {
      view_.document += '\n';
      view_.event = "直通: 回车";
    } else if (event.character) {
      kestrune::base::append_utf8(view_.document, *event.character);
      view_.event = "直通: " + kestrune::base::to_utf8(*event.character);
    } else {
      view_.event = "直通";
    }
  }

  // A click on the status bar's mode cell asks for the other mode.
  void sync_mode() {
    if (auto sync = ask(ClientMessage{ClientMessage::SyncMode{kSession}})) {
      if (const auto* mode = std::get_if<kestrune::server::reply::ModeSync>(&sync->kind);
          mode && mode->english) {
        set_english(*mode->english);
        if (!screen_.status_area()) {
          screen_.line(view_.event);
        }
      }
    }
  }

  void set_english(bool english) {
    view_.english = english;
    view_.event = english ? "(英文模式)" : "(中文模式)";
    tell(ClientMessage{ClientMessage::ModeChanged{kSession, english}});
  }

  // The frame again, for what arrived in the background.
  void refresh() {
    auto reply = ask(ClientMessage{ClientMessage::Poll{kSession}});
    if (!reply) {
      return;
    }
    if (const auto* update = std::get_if<kestrune::server::reply::Update>(&reply->kind);
        update && update->frame != view_.frame) {
      view_.frame = update->frame;
      show();
    }
  }

  void lost() {
    gone_ = true;
    stream_.reset();
  }
  // In the status area, or as a line of the transcript.
  void show_event(std::string_view event) {
    view_.event = std::string(event);
    if (!screen_.status_area()) {
      screen_.line(view_.event);
    }
    show();
  }

  std::filesystem::path socket_;
  std::unique_ptr<kestrune::server::ByteStream> stream_;
  bool gone_ = false;
  const Options& options_;
  Screen& screen_;
  kestrune::try_client::ClientView view_;
};

} // namespace

int main(int argc, char** argv) {
  const std::filesystem::path default_socket =
      kestrune::server::internal::pipe_socket_path(kestrune::server::kPipeName);
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help") {
      print_help(default_socket);
      return 0;
    }
    if (std::string_view(argv[i]) == "--version") {
      std::printf("kestrune_try %s\n", std::string(kestrune::server::kProgramVersion).c_str());
      return 0;
    }
  }
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
    return 2;
  }
  const std::filesystem::path socket = options->socket.value_or(default_socket);
  const bool interactive = !options->keys && kestrune::try_client::on_a_terminal();
  Screen screen(interactive);
  Client client(socket, *options, screen);
  if (!client.connect()) {
    std::fprintf(stderr, "kestrune_try: no server at %s (start one with `make run`)\n",
                 socket.c_str());
    return 1;
  }

  std::optional<kestrune::try_client::RawTerminal> raw;
  std::unique_ptr<kestrune::try_client::ByteSource> source;
  if (options->keys) {
    source = std::make_unique<kestrune::try_client::TextByteSource>(*options->keys);
  } else {
    raw.emplace();
    source = std::make_unique<kestrune::try_client::TerminalByteSource>();
    screen.help();
    client.show();
  }
  kestrune::try_client::KeyDecoder decoder(/*alt_after_escape=*/!options->keys);
  // Keys that found the server gone, sent in order once it is back.
  std::deque<KeyEvent> held;
  while (true) {
    if (client.gone()) {
      if (client.connect()) {
        client.show_back();
        while (!held.empty() && client.key(held.front())) {
          held.pop_front();
        }
        if (client.gone()) {
          client.show_gone();
        }
        continue;
      }
      if (options->keys) {
        // Keys given as text have no timing of their own: they wait for the server.
        std::this_thread::sleep_for(kReconnect);
        continue;
      }
    }
    // While the server is gone, the wait for a key is the wait between two tries to connect, so
    // Ctrl-C ends the client at once. Otherwise a wait without a key asks the server for the
    // frame (Poll), which also finds out when the server has gone.
    const bool was_gone = client.gone();
    const std::chrono::milliseconds wait = was_gone                            ? kReconnect
                                           : interactive && client.composing() ? kRefresh
                                                                               : kWatch;
    const auto action = decoder.next(*source, client.key_state(), wait);
    if (!action) {
      continue;
    }
    if (const auto* command = std::get_if<Command>(&*action)) {
      if (*command == Command::Quit) {
        break;
      }
      // Nothing to refresh from a server that is gone.
      if (!was_gone || *command != Command::Idle) {
        client.command(*command);
      }
    } else if (const KeyEvent& event = std::get<KeyEvent>(*action);
               was_gone || !client.key(event)) {
      held.push_back(event);
    }
    if (!was_gone && client.gone()) {
      client.show_gone();
    }
  }
  screen.finish();
  if (!client.gone()) {
    client.tell(ClientMessage{ClientMessage::CloseSession{kSession}});
    // CloseSession has no reply; a Poll's reply shows it was handled before the socket closes.
    client.ask(ClientMessage{ClientMessage::Poll{kSession}});
  }
  return 0;
}
