// The terminal client's keys and screen: the bytes of a terminal become the key events Windows
// would send (a lone Esc after its wait, Shift and Ctrl with digits, Shift with letters, the
// editing and paging keys, modified keys as xterm reports them), the client's own commands, and
// a status area whose lines fit the terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tools/try_client/key_decoder.h"
#include "tools/try_client/status_area.h"

namespace kestrune::try_client {
namespace {

using server::KeyEvent;
using server::KeyModifiers;

// Bytes as a terminal sends them; "|" stands for a pause longer than any wait.
class ScriptedSource final : public ByteSource {
public:
  explicit ScriptedSource(std::string_view script) : script_(script.begin(), script.end()) {}
  ByteRead next(std::optional<std::chrono::milliseconds> wait) override {
    if (script_.empty()) {
      return ByteRead{ByteRead::Kind::Ended};
    }
    if (script_.front() == '|') {
      if (wait) {
        script_.pop_front();
        return ByteRead{ByteRead::Kind::TimedOut};
      }
      script_.pop_front(); // whoever waits for ever sees the next byte
      return next(wait);
    }
    const auto byte = static_cast<unsigned char>(script_.front());
    script_.pop_front();
    return ByteRead{ByteRead::Kind::Byte, byte};
  }

private:
  std::deque<char> script_;
};

std::vector<Action> decode(std::string_view script, KeyState state = {},
                           bool alt_after_escape = true) {
  ScriptedSource source(script);
  KeyDecoder decoder(alt_after_escape);
  std::vector<Action> actions;
  while (true) {
    const auto action = decoder.next(source, state);
    if (!action) {
      continue;
    }
    if (const auto* command = std::get_if<Command>(&*action); command && *command == Command::Quit) {
      return actions;
    }
    actions.push_back(*action);
  }
}

KeyEvent key(std::uint32_t virtual_key, std::optional<char32_t> character = std::nullopt,
             KeyModifiers modifiers = {}) {
  return KeyEvent{.virtual_key = virtual_key, .character = character, .modifiers = modifiers};
}

constexpr KeyModifiers kShift{.shift = true};
constexpr KeyModifiers kCtrl{.ctrl = true};
constexpr KeyModifiers kAlt{.alt = true};

TEST(KeyDecoder, PrintableKeysOfAUsKeyboard) {
  const struct {
    std::string_view typed;
    KeyEvent event;
  } cases[] = {
      {"a", key('A', U'a')},
      {"N", key('N', U'N', kShift)}, // Shift+letter: the capital, with shift held
      {"3", key('3', U'3')},
      {"!", key('1', U'!', kShift)}, // Shift+digit: the digit key, with shift held
      {")", key('0', U')', kShift)},
      {" ", key(0x20, U' ')},
      {"'", key(0xDE, U'\'')},
      {";", key(0xBA, U';')},
      {":", key(0xBA, U':', kShift)},
      {"?", key(0xBF, U'?', kShift)},
      {"]", key(0xDD, U']')},
      {"-", key(0xBD, U'-')},
      {"=", key(0xBB, U'=')},
      {"你", key(0, U'你')}, // typed through another input method: a character without a key
  };
  for (const auto& c : cases) {
    EXPECT_THAT(decode(c.typed), ::testing::ElementsAre(Action{c.event})) << c.typed;
  }
}

TEST(KeyDecoder, EditingPagingAndArrowKeys) {
  const struct {
    std::string_view typed;
    KeyEvent event;
  } cases[] = {
      {"\r", key(13)},           {"\n", key(13)},           {"\x7f", key(8)},
      {"\t", key(9)},            {"\x1b[Z", key(9, {}, kShift)},
      {"\x1b[A", key(38)},       {"\x1b[B", key(40)},       {"\x1b[C", key(39)},
      {"\x1b[D", key(37)},       {"\x1bOA", key(38)},       {"\x1b[H", key(36)},
      {"\x1b[F", key(35)},       {"\x1b[1~", key(36)},      {"\x1b[4~", key(35)},
      {"\x1bOH", key(36)},       {"\x1b[5~", key(33)},      {"\x1b[6~", key(34)},
      {"\x1b[3~", key(46)},      {"\x1b[1;5D", key(37, {}, kCtrl)},
      {"\x1b[5;2~", key(33, {}, kShift)},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(decode(c.typed), ::testing::ElementsAre(Action{c.event}))
        << ::testing::PrintToString(c.typed);
  }
}

TEST(KeyDecoder, ALoneEscIsTheEscKeyAndSwallowsNothing) {
  // Esc, a pause, then a letter: two keys.
  EXPECT_THAT(decode("\x1b|n"), ::testing::ElementsAre(Action{key(27)}, Action{key('N', U'n')}));
  // Esc at the end of the input, and Esc twice.
  EXPECT_THAT(decode("ni\x1b"), ::testing::ElementsAre(Action{key('N', U'n')},
                                                       Action{key('I', U'i')}, Action{key(27)}));
  EXPECT_THAT(decode("\x1b\x1b|"), ::testing::ElementsAre(Action{key(27)}, Action{key(27)}));
  // Esc with a key at once is Alt with it.
  EXPECT_THAT(decode("\x1b" "3"), ::testing::ElementsAre(Action{key('3', U'3', kAlt)}));
  // In a text without timing (--keys), Esc is the Esc key unless a sequence follows.
  EXPECT_THAT(decode("\x1b" "3\x1b\x05\x1b[B", {}, false),
              ::testing::ElementsAre(Action{key(27)}, Action{key('3', U'3')}, Action{key(27)},
                                     Action{Command::ToggleEnglish}, Action{key(40)}));
}

TEST(KeyDecoder, CtrlWithDigitsAndLetters) {
  // Ctrl-X and a key: that key with ctrl held.
  EXPECT_THAT(decode("\x18" "3"), ::testing::ElementsAre(Action{key('3', U'3', kCtrl)}));
  EXPECT_THAT(decode("\x18#"),
              ::testing::ElementsAre(Action{key('3', U'#', {.ctrl = true, .shift = true})}));
  // A terminal that reports the modifiers itself (modifyOtherKeys, CSI u).
  EXPECT_THAT(decode("\x1b[27;5;51~"), ::testing::ElementsAre(Action{key('3', U'3', kCtrl)}));
  EXPECT_THAT(decode("\x1b[27;6;51~"),
              ::testing::ElementsAre(Action{key('3', U'#', {.ctrl = true, .shift = true})}));
  EXPECT_THAT(decode("\x1b[51;5u"), ::testing::ElementsAre(Action{key('3', U'3', kCtrl)}));
  EXPECT_THAT(decode("\x1b[49;2u"), ::testing::ElementsAre(Action{key('1', U'!', kShift)}));
  // Ctrl and a letter; with Alt too (the translate-selection chord ctrl+alt+t).
  EXPECT_THAT(decode("\x01"), ::testing::ElementsAre(Action{key('A', U'a', kCtrl)}));
  EXPECT_THAT(decode("\x1b\x14"),
              ::testing::ElementsAre(Action{key('T', U't', {.ctrl = true, .alt = true})}));
  EXPECT_THAT(decode("\x1b[27;7;116~"),
              ::testing::ElementsAre(Action{key('T', U't', {.ctrl = true, .alt = true})}));
}

TEST(KeyDecoder, TheClientsOwnCommands) {
  EXPECT_THAT(decode("\x05\x0b\x07\x0c"),
              ::testing::ElementsAre(Action{Command::ToggleEnglish}, Action{Command::ToggleCaps},
                                     Action{Command::ToggleGlosses}, Action{Command::Redraw}));
  // Ctrl-C ends, whatever follows.
  EXPECT_THAT(decode("a\x03" "b"), ::testing::ElementsAre(Action{key('A', U'a')}));
  // No key within the wait asked for: idle.
  ScriptedSource source("|a");
  KeyDecoder decoder;
  EXPECT_EQ(decoder.next(source, {}, std::chrono::milliseconds(250)), Action{Command::Idle});
  EXPECT_EQ(decoder.next(source, {}, std::chrono::milliseconds(250)), Action{key('A', U'a')});
}

TEST(KeyDecoder, CapsLockTurnsTheCaseOfLettersAndSaysSo) {
  const KeyModifiers caps{.caps = true};
  const KeyModifiers shift_caps{.shift = true, .caps = true};
  EXPECT_THAT(decode("aA1", KeyState{.caps = true}),
              ::testing::ElementsAre(Action{key('A', U'A', caps)}, Action{key('A', U'a', shift_caps)},
                                     Action{key('1', U'1', caps)}));
}

TEST(StatusArea, ColumnsOfWideAndZeroWidthCharacters) {
  EXPECT_EQ(display_columns("ni好"), 4u);
  EXPECT_EQ(display_columns("\U0001F44B"), 2u);
  EXPECT_EQ(display_columns("\u2764\uFE0F"), 1u); // the selector takes no column
  EXPECT_EQ(cut_to_columns("你好世界", 5), "你好…");
  EXPECT_EQ(cut_to_columns("nihao", 5), "nihao");
  EXPECT_EQ(tail_to_columns("abcdef", 4), "…def");
  EXPECT_EQ(tail_to_columns("你好世界", 5), "…世界");
}

server::Frame nihao_frame() {
  server::Frame frame;
  frame.preedit = {{"ni'hao", core::SegmentKind::Typed}};
  frame.cursor = 6;
  auto glossed = [](std::string text, std::string gloss) {
    return core::CandidateItem{
        .text = std::move(text),
        .translation = core::Translation{.language = core::Language::English,
                                         .senses = {core::Sense{.text = std::move(gloss)}}}};
  };
  frame.candidates.items = {glossed("你好", "hello; hi"), glossed("拟好", std::string(300, 'x'))};
  frame.highlight = 0;
  frame.page_count = 21;
  return frame;
}

// Text without the colour codes.
std::string plain(std::string_view line) {
  std::string text;
  for (std::size_t k = 0; k < line.size(); ++k) {
    if (line[k] == '\x1b') {
      k = line.find('m', k);
      continue;
    }
    text += line[k];
  }
  return text;
}

TEST(StatusArea, OneLineEachAndOnlyTheHighlightedGloss) {
  ClientView view{.document = "我们\n今天", .frame = nihao_frame(), .event = "提交: 我们"};
  const auto lines = status_lines(view, 40);
  std::vector<std::string> shown;
  for (const std::string& line : lines) {
    shown.push_back(plain(line));
    EXPECT_LE(display_columns(shown.back()), 40u) << shown.back();
  }
  EXPECT_THAT(shown, ::testing::ElementsAre("文字 我们⏎今天", "中文 ni'hao|",
                                            "候选 1.你好 2.拟好  1/21", "释义 hello; hi",
                                            "提交: 我们"));
  // The highlighted candidate in reverse video.
  EXPECT_THAT(lines[2], ::testing::HasSubstr("\x1b[7m1.你好\x1b[0m"));

  view.all_glosses = true;
  view.english = true;
  view.caps = true;
  view.frame.highlight = 1;
  const auto all = status_lines(view, 40);
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(plain(all[1]), "英文 大写 ni'hao|");
  EXPECT_EQ(plain(all[3]), "    1.你好  hello; hi");
  EXPECT_EQ(plain(all[4]), "   >2.拟好  " + std::string(27, 'x') + "…");
}

TEST(StatusArea, TranscriptLinesCarryTheHighlightedGlossOnly) {
  const server::Frame frame = nihao_frame();
  EXPECT_EQ(transcript_line(frame, false), "[ni'hao]  >1.你好 (hello; hi)   2.拟好   1/21");
  EXPECT_THAT(transcript_line(frame, true), ::testing::HasSubstr("2.拟好 (xxx"));
}

} // namespace
} // namespace kestrune::try_client
