/*
 * Feeds simulated key events, cloud answers and selection replies into a server dispatcher and
 * checks what comes back to the application and what stays behind in the engine. A case builds a
 * harness, types letters to open a composition, then sends the key under test, either through
 * handle_key_event, which returns the raw step, or through press, which reports outcome, committed
 * text and frame. The dispatcher keeps highlight, composition and pending requests between keys,
 * so the order of presses is part of each case. The tables run their rows on fresh harnesses, so
 * one row's commits and highlight can't change the next.
 */
#include "apps/server/dispatch/key_handling.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/server/dispatch/composed_view.h"
#include "apps/server/dispatch/dispatcher.h"
#include "kestrune/base/log.h"
#include "kestrune/base/text.h"
#include "kestrune/dictionary/word_list.h"
#include "tests/server/dispatch/key_test_support.h"

namespace kestrune::testing {
namespace {

using server::KeyHandled;
using server::KeyNavigated;
using server::KeyOutcome;
using server::KeyPassthrough;
using server::KeyStep;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fixes the page at five candidates and leaves the other settings at their defaults; the English
// tests change single switches on top of this.
server::CandidateStyle english_style() {
  server::CandidateStyle style;
  style.page_size = 5;
  return style;
}

// Builds the usual dispatcher, then adds three English words that share the prefix "hel", so
// typing it gives several candidates to move between.
DispatcherHarness english_harness(server::CandidateStyle style = english_style()) {
  DispatcherHarness h = make_dispatcher(kFixtureDictionary, std::move(style));
  auto words = dictionary::parse_word_list("hello\t\t900\nhelp\t\t800\nhelmet\t\t700\n");
  EXPECT_TRUE(words.has_value());
  // The engine is moved into the builder call and assigned back, so the other parts of the harness
  // keep working with the same dispatcher member.
  h.dispatcher.engine = std::move(h.dispatcher.engine).with_english_words(std::move(*words));
  return h;
}

// One key can produce text twice: once for closing what was composed before it, and once for
// itself. Only when nothing was committed first does the step of the key survive unchanged;
// otherwise the result is a handled step, because text now has to reach the application.
TEST(CombineKeySteps, JoinsTextCommittedFirstWithTheStepOfTheSameKey) {
  struct Case {
    const char* name;
    // Text committed before the key itself was looked at, or nullopt when there was none. With
    // "hello" first and a comma that would pass through, the comma moves into the text, giving
    // "hello,", so that the application can't receive the two in the wrong order.
    std::optional<std::string> first;
    KeyStep second;
    KeyStep expected;
  };
  const std::vector<Case> cases = {
      {"nothing first keeps the step", std::nullopt, KeyPassthrough{}, KeyPassthrough{}},
      {"nothing first keeps navigation", std::nullopt, KeyNavigated{}, KeyNavigated{}},
      {"handled text follows", "你", KeyHandled{"，"}, KeyHandled{"你，"}},
      {"passthrough character travels in the text", "hello", KeyPassthrough{},
       KeyHandled{"hello,"}},
      {"navigation adds nothing", "你", KeyNavigated{}, KeyHandled{"你"}},
      {"handled without text adds nothing", "你", KeyHandled{}, KeyHandled{"你"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(server::combine_key_steps(c.first, c.second, U','), c.expected) << c.name;
  }
  // The passed-through character is added as UTF-8, so a full-width comma follows "a" whole and
  // not cut to one byte.
  EXPECT_EQ(server::combine_key_steps("a", KeyPassthrough{}, U'，'), KeyStep(KeyHandled{"a，"}));
}

// Keys without a character while "nihao" is composed with the cursor at the end.
TEST(HandleKeyEvent, KeysWithoutCharacterWhileComposing) {
  // The step tells how the key was used: KeyHandled without text for keys that edit the letters or
  // place the cursor, KeyNavigated for keys that leave the letters alone but must not reach the
  // application, and KeyPassthrough for keys that do reach it.
  struct Case {
    const char* name;
    std::uint32_t virtual_key;
    KeyStep step;
    std::string composition;
    // Counted in letters of the composition: "nihao" ends at 5, so Backspace leaves 4 and Left
    // moves to 4 without changing the text.
    std::size_t cursor;
  };
  const std::vector<Case> cases = {
      {"backspace", kBackspace, KeyHandled{}, "niha", 4},
      {"tab without cloud sentence stays in the composition", kTab, KeyNavigated{}, "nihao", 5},
      {"enter commits as typed", kEnter, KeyHandled{"nihao"}, "", 0},
      {"escape", kEscape, KeyHandled{}, "", 0},
      {"page up", kPageUp, KeyNavigated{}, "nihao", 5},
      {"page down", kPageDown, KeyNavigated{}, "nihao", 5},
      {"end", kEnd, KeyHandled{}, "nihao", 5},
      {"home", kHome, KeyHandled{}, "nihao", 0},
      {"left", kLeft, KeyHandled{}, "nihao", 4},
      {"right at the end does not move but re-runs", kRight, KeyHandled{}, "nihao", 5},
      {"up", kUp, KeyNavigated{}, "nihao", 5},
      {"down", kDown, KeyNavigated{}, "nihao", 5},
      {"another key", kF1, KeyPassthrough{}, "nihao", 5},
  };
  for (const Case& c : cases) {
    DispatcherHarness h = make_dispatcher();
    type(h.dispatcher, "nihao");
    // The step is compared directly here because press reports handled and navigated steps alike
    // as Consumed, which would hide the difference this table is about.
    EXPECT_EQ(server::handle_key_event(h.dispatcher, virtual_key(c.virtual_key)), c.step) << c.name;
    EXPECT_EQ(h.dispatcher.engine.composition.text(), c.composition) << c.name;
    EXPECT_EQ(h.dispatcher.engine.composition.cursor(), c.cursor) << c.name;
  }
}

TEST(HandleKeyEvent, LeftAtTheStartStaysAndIsStillHandled) {
  DispatcherHarness h = make_dispatcher();
  type(h.dispatcher, "ni");
  // Home puts the cursor at 0. Left must then stay there, since the cursor is unsigned and has no
  // value below zero, and the key must still be kept from the application while letters are
  // composed.
  press(h.dispatcher, virtual_key(kHome));
  EXPECT_EQ(server::handle_key_event(h.dispatcher, virtual_key(kLeft)), KeyStep(KeyHandled{}));
  EXPECT_EQ(h.dispatcher.engine.composition.cursor(), 0U);
}

// A key that passes through must leave the composition exactly as it was, so the rows check both
// the step and the letters. Ctrl+3 belongs here only because nothing is composed; during a
// composition the same chord asks for a candidate's translation.
TEST(HandleKeyEvent, KeysThatPassThrough) {
  struct Case {
    const char* name;
    // The last row carries U+007F, a control code in ASCII: it arrives as a character but must not
    // be taken for something typed.
    server::KeyEvent event;
    bool composing;
  };
  const std::vector<Case> cases = {
      {"ctrl+3 not composing", char_key(U'3', {.ctrl = true}), false},
      {"ctrl+a not composing", char_key(U'a', {.ctrl = true}), false},
      {"ctrl+a composing", char_key(U'a', {.ctrl = true}), true},
      {"alt+x composing", char_key(U'x', {.alt = true}), true},
      {"win+d", char_key(U'd', {.win = true}), false},
      {"arrow key not composing", virtual_key(kDown), false},
      {"a control character is no character", char_key(U'\x7f'), false},
  };
  for (const Case& c : cases) {
    DispatcherHarness h = make_dispatcher();
    if (c.composing) {
      type(h.dispatcher, "ni");
    }
    EXPECT_EQ(server::handle_key_event(h.dispatcher, c.event), KeyStep(KeyPassthrough{})) << c.name;
    EXPECT_EQ(h.dispatcher.engine.composition.text(), c.composing ? "ni" : "") << c.name;
  }
}

TEST(HandleKeyEvent, EnterWithNothingComposedPassesThroughAndIsRecorded) {
  DispatcherHarness h = make_dispatcher();
  EXPECT_EQ(server::handle_key_event(h.dispatcher, virtual_key(kEnter)), KeyStep(KeyPassthrough{}));
  // The application makes the line break itself, yet the engine notes it, so its record of what
  // stands before the caret includes keys it did not handle.
  EXPECT_EQ(h.dispatcher.engine.passthrough_text, "\n");
}

// Backspace with nothing composed still goes to the application, which erases what was
// committed last; keys that may move its caret leave the engine no longer knowing what the
// next Backspace erases.
TEST(HandleKeyEvent, BackspaceWithNothingComposedCountsTheCommittedCharactersItErases) {
  struct Case {
    const char* name;
    // The first row is empty, so the Backspaces follow the commits directly. A lone Shift gives
    // the same result as no key at all, while an arrow, Ctrl+Z or a function key makes the engine
    // give up its records.
    std::vector<server::KeyEvent> between; // after the commit, before two Backspaces
    // One count for each record still kept. An empty list therefore means that no commit record
    // remains, not that the records stand at zero.
    std::vector<std::uint64_t> erased;     // of the kept records, oldest first
  };
  const std::vector<Case> cases = {
      {"the last commit, then the one before", {}, {1, 1}},
      {"shift alone moves nothing", {virtual_key(16)}, {1, 1}},
      {"an arrow key", {virtual_key(kLeft)}, {}},
      {"ctrl+z", {char_key(U'z', {.ctrl = true})}, {}},
      {"a function key", {virtual_key(kF1)}, {}},
  };
  for (const Case& c : cases) {
    DispatcherHarness h = make_dispatcher();
    type(h.dispatcher, "ni");
    // The digit commits one character for "ni" and the next one commits one for "hao". The first
    // Backspace is then charged to the later record and the second to the earlier one, which gives
    // {1, 1}.
    press(h.dispatcher, U'1');
    type(h.dispatcher, "hao");
    press(h.dispatcher, U'1');
    // Without two records at this point, an empty result below could not be told from records that
    // were never made.
    ASSERT_EQ(h.dispatcher.engine.commit_records.size(), 2u) << c.name;
    for (const server::KeyEvent& event : c.between) {
      press(h.dispatcher, event);
    }
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(press(h.dispatcher, virtual_key(kBackspace)).outcome, KeyOutcome::Passthrough)
          << c.name;
    }
    std::vector<std::uint64_t> erased;
    for (const core::CommitRecord& record : h.dispatcher.engine.commit_records) {
      erased.push_back(record.erased_chars);
    }
    EXPECT_EQ(erased, c.erased) << c.name;
  }
}

// What a printable key means depends on what is already composed. A digit picks a candidate after
// "ni", but is added to the letters after "v1+" or "u"; Shift+A joins letters already typed, but
// passes through when there are none.
TEST(HandleKeyEvent, PrintableKeysInChineseMode) {
  struct Case {
    const char* name;
    const char* before; // typed first
    server::KeyEvent event;
    server::KeyOutcome outcome;
    // Kept apart from the outcome because a key can be consumed without giving text: 9 after "ni"
    // picks nothing, leaves "ni" composed and still doesn't reach the application.
    std::optional<std::string> commit;
    std::string composition;
  };
  // A capital typed alone takes two paths: with Shift it passes through and the application
  // inserts it, with caps lock it is consumed and comes back as committed text. After "ni" both
  // ways commit "niA", the letters as typed and not their candidate.
  const std::vector<Case> cases = {
      {"letter starts a composition", "", char_key(U'n'), KeyOutcome::Consumed, std::nullopt, "n"},
      {"space commits the highlighted candidate", "ni", char_key(U' '), KeyOutcome::Consumed, "你",
       ""},
      {"digit selects on the page", "ni", char_key(U'2'), KeyOutcome::Consumed, "泥", ""},
      {"digit past the candidates is consumed", "ni", char_key(U'9'), KeyOutcome::Consumed,
       std::nullopt, "ni"},
      {"punctuation commits the candidate and its full-width form", "ni", char_key(U','),
       KeyOutcome::Consumed, "你，", ""},
      {"punctuation alone gives its full-width form", "", char_key(U','), KeyOutcome::Consumed,
       "，", ""},
      {"a key without full-width form passes through", "", char_key(U'`'), KeyOutcome::Passthrough,
       std::nullopt, ""},
      {"apostrophe separates syllables", "xi", char_key(U'\''), KeyOutcome::Consumed, std::nullopt,
       "xi'"},
      {"shift+letter commits the letters as typed with it", "ni", char_key(U'A', {.shift = true}),
       KeyOutcome::Consumed, "niA", ""},
      {"shift+letter alone passes through", "", char_key(U'A', {.shift = true}),
       KeyOutcome::Passthrough, std::nullopt, ""},
      {"caps lock letter is committed as text", "", char_key(U'A', caps_lock()),
       KeyOutcome::Consumed, "A", ""},
      {"caps lock letter after pinyin commits both", "ni", char_key(U'A', caps_lock()),
       KeyOutcome::Consumed, "niA", ""},
      {"operator in expression mode", "v1", char_key(U'+'), KeyOutcome::Consumed, std::nullopt,
       "v1+"},
      {"digit in expression mode", "v1+", char_key(U'2'), KeyOutcome::Consumed, std::nullopt,
       "v1+2"},
      {"digit in code-point entry", "u", char_key(U'4'), KeyOutcome::Consumed, std::nullopt, "u4"},
  };
  for (const Case& c : cases) {
    DispatcherHarness h = make_dispatcher();
    type(h.dispatcher, c.before);
    const Pressed pressed = press(h.dispatcher, c.event);
    EXPECT_EQ(pressed.outcome, c.outcome) << c.name;
    EXPECT_EQ(pressed.commit, c.commit) << c.name;
    EXPECT_EQ(h.dispatcher.engine.composition.text(), c.composition) << c.name;
  }
}

// The switch changes only the mark. The highlighted candidate is still committed before it, so
// "ni" and a comma give the same character as in the table above, followed by an ASCII comma.
TEST(HandleKeyEvent, HalfWidthPunctuationWhenTheSwitchIsOff) {
  server::CandidateStyle style;
  style.full_width_punctuation = false;
  DispatcherHarness h = make_dispatcher(kFixtureDictionary, style);
  type(h.dispatcher, "ni");
  const Pressed pressed = press(h.dispatcher, U',');
  EXPECT_EQ(pressed.commit, "你,");
  EXPECT_EQ(pressed.outcome, KeyOutcome::Consumed);
}

// A mark typed while composing lands after all the letters typed before it, however much of
// them the highlighted candidate covers; the rest goes first, as Space would commit it.
TEST(HandleKeyEvent, PunctuationLandsAfterEverythingComposed) {
  struct Case {
    const char* name;
    const char* before;
    // Moves made before the mark change which candidate is highlighted, and so how many letters
    // that candidate covers.
    std::vector<server::KeyEvent> moves; // pressed before the mark
    std::string commit;
  };
  // With Down, the highlighted candidate uses up only part of "nihao", and the remaining letters
  // are converted as well, so the text is the same as without the move. In "niq" the candidate
  // covers "ni" and the "q" has none, so it goes out as the letter itself, before the comma.
  const std::vector<Case> cases = {
      {"the candidate covers everything", "nihao", {}, "你好，"},
      {"the highlighted candidate covers part", "nihao", {virtual_key(kDown)}, "你好，"},
      {"the first candidate leaves a letter that goes as typed", "niq", {}, "你q，"},
      {"no candidate at all", "q", {}, "q，"},
  };
  for (const Case& c : cases) {
    DispatcherHarness h = make_dispatcher();
    type(h.dispatcher, c.before);
    for (const server::KeyEvent& move : c.moves) {
      press(h.dispatcher, move);
    }
    const Pressed pressed = press(h.dispatcher, U',');
    EXPECT_EQ(pressed.commit, c.commit) << c.name;
    EXPECT_EQ(pressed.outcome, KeyOutcome::Consumed) << c.name;
    EXPECT_EQ(h.dispatcher.engine.composition.text(), "") << c.name;
  }
}

TEST(Paging, DigitsCountFromThePageStart) {
  DispatcherHarness h = make_dispatcher(kShiDictionary, style_with_page_size(5));
  type(h.dispatcher, "shi");
  // Read before the digit is pressed, because the commit ends the composition that these
  // candidates belong to.
  const std::vector<std::string> merged = merged_texts(h.dispatcher);
  ASSERT_GE(merged.size(), 10U);
  // Digit 7 reaches into the second page: merged index 6.
  EXPECT_EQ(press(h.dispatcher, U'7').commit, merged[6]);

  // The commit emptied the composition, so the letters are typed again and paging starts at the
  // first page. After Page Down the page begins at index 5, and digit 2 means 5 + 2 - 1 = 6, the
  // candidate that digit 7 reached from the first page.
  type(h.dispatcher, "shi");
  press(h.dispatcher, virtual_key(kPageDown));
  EXPECT_EQ(press(h.dispatcher, U'2').commit, merged[6]);
}

// The dispatcher's highlight is an index into the whole merged list, while the frame gives a page
// number and a cell in that page. With ten candidates and five to a page, index 5 is page 1, cell
// 0.
TEST(Paging, PageTurnsMoveTheHighlightAndCountFlips) {
  DispatcherHarness h = make_dispatcher(kShiDictionary, style_with_page_size(5));
  server::Dispatcher& d = h.dispatcher;
  type(d, "shi");
  // The exact count matters here: ten candidates make two full pages, so the second Page Down has
  // nowhere to go.
  const std::uint64_t count = merged_texts(d).size();
  ASSERT_EQ(count, 10U);

  Pressed pressed = press(d, virtual_key(kPageDown));
  EXPECT_EQ(pressed.outcome, KeyOutcome::Consumed);
  EXPECT_EQ(d.highlight, 5U);
  EXPECT_TRUE(d.highlight_moved);
  EXPECT_EQ(d.engine.page_flips, 1U);
  EXPECT_EQ(pressed.frame.page, 1U);
  EXPECT_EQ(pressed.frame.highlight, 0U);

  // The last page stays, and no flip is counted.
  press(d, virtual_key(kPageDown));
  // The index must not run past the list, and page_flips counts only turns that changed the page.
  EXPECT_EQ(d.highlight, 5U);
  EXPECT_EQ(d.engine.page_flips, 1U);

  // The page keys of [general] turn pages too.
  press(d, U'[');
  // The opening bracket turns back and the closing one forward. Both are read as page keys during
  // a composition and not as punctuation that would commit the candidate.
  EXPECT_EQ(d.highlight, 0U);
  EXPECT_EQ(d.engine.page_flips, 2U);
  // Page Up on the first page mirrors Page Down on the last one: the highlight stays at 0 and the
  // count stays at 2.
  press(d, virtual_key(kPageUp));
  EXPECT_EQ(d.highlight, 0U);
  EXPECT_EQ(d.engine.page_flips, 2U);
  press(d, U']');
  EXPECT_EQ(d.highlight, 5U);
}

// The highlight can point past the end when the merged list gets shorter under it. A page turn
// must then start from the page actually shown, the last one, and not from the page that the stray
// index would fall on.
TEST(Paging, PageTurnWithAHighlightPastTheLastCandidate) {
  DispatcherHarness h = make_dispatcher(kShiDictionary, style_with_page_size(5));
  server::Dispatcher& d = h.dispatcher;
  type(d, "shi");
  d.highlight = 40; // left beyond the list by a shrinking merge
  // The page shown is the last one: the highlight goes to its start and no flip is counted.
  press(d, virtual_key(kPageDown));
  // Index 40 with ten candidates counts as the last page, which starts at 5. There is no page
  // after it, so the key only brings the highlight back into the list.
  EXPECT_EQ(d.highlight, 5U);
  // Bringing the index back is not a move made by the user. The flag matters because in English
  // input it decides whether a mark commits the highlighted word or the letters as typed.
  EXPECT_FALSE(d.highlight_moved);
  EXPECT_EQ(d.engine.page_flips, 0U);
}

// The pager that was built for the current letters keeps its own page size, so a changed style
// must not shift the cells the user is looking at. Frame and digit keys both have to follow the
// pager.
TEST(Paging, PageSizeChangedMidCompositionKeepsThePagerPages) {
  DispatcherHarness h = make_dispatcher(kShiDictionary, style_with_page_size(5));
  server::Dispatcher& d = h.dispatcher;
  type(d, "shi");
  const std::vector<std::string> merged = merged_texts(d);
  press(d, virtual_key(kPageDown));
  d.style.page_size = 3; // a reload while the candidates of the old query are shown

  // Highlight 5 is page 1, cell 0 with the pager's five cells. Computed with the new size of 3 it
  // would be page 1, cell 2, so the checks below tell the two apart.
  const server::Frame frame = server::build_frame(d);
  EXPECT_EQ(frame.page, 1U);
  EXPECT_EQ(frame.highlight, 0U);
  // Ten candidates make two pages of five; pages of three would make four.
  EXPECT_EQ(frame.page_count, 2U);
  ASSERT_EQ(frame.candidates.items.size(), 5U);
  EXPECT_EQ(frame.candidates.items[0].text, merged[5]);

  // Digit 5 is the last cell of the page shown, not a cell past it.
  EXPECT_EQ(press(d, U'5').commit, merged[9]);
}

// Movement is clamped at both ends and doesn't wrap around: Up on the first candidate stays there,
// and Down stops at the last one.
TEST(Highlight, UpAndDownStayWithinTheCandidates) {
  DispatcherHarness h = make_dispatcher(kShiDictionary, style_with_page_size(5));
  server::Dispatcher& d = h.dispatcher;
  type(d, "shi");

  EXPECT_EQ(press(d, virtual_key(kUp)).outcome, KeyOutcome::Consumed);
  EXPECT_EQ(d.highlight, 0U);
  // A press of Up that changes nothing doesn't count as a move either.
  EXPECT_FALSE(d.highlight_moved);

  press(d, virtual_key(kDown));
  EXPECT_EQ(d.highlight, 1U);
  EXPECT_TRUE(d.highlight_moved);

  // Twelve more presses from index 1 would reach 13 without the clamp. The list ends at index 9,
  // which the frame shows as page 1, cell 4.
  for (int i = 0; i < 12; ++i) {
    press(d, virtual_key(kDown));
  }
  EXPECT_EQ(d.highlight, 9U);
  const server::Frame frame = server::build_frame(d);
  EXPECT_EQ(frame.page, 1U);
  EXPECT_EQ(frame.highlight, 4U);

  // A highlight left beyond a shrunken list moves from the last candidate.
  d.highlight = 20;
  press(d, virtual_key(kUp));
  // From 20, one press of Up lands on 9, the last of the ten candidates.
  EXPECT_EQ(d.highlight, 9U);

  // The space commits what the frame highlights.
  const std::vector<std::string> merged = merged_texts(d);
  // The frame clamps a highlight past the end to the last candidate, so Space has to clamp it the
  // same way or it would commit something other than what is shown.
  d.highlight = 30;
  EXPECT_EQ(press(d, U' ').commit, merged[9]);
}

// A new letter gives a new candidate list, in which the old index would point at an unrelated
// entry. Both the index and the moved flag start afresh, so the next commit doesn't act on a
// choice made for the old letters.
TEST(Highlight, ATypedLetterStartsAgainAtTheFirstCandidate) {
  DispatcherHarness h = make_dispatcher();
  server::Dispatcher& d = h.dispatcher;
  type(d, "ni");
  press(d, virtual_key(kDown));
  ASSERT_TRUE(d.highlight_moved);
  press(d, U'h');
  EXPECT_EQ(d.highlight, 0U);
  EXPECT_FALSE(d.highlight_moved);
}

// A question mark typed on its own can be punctuation or the start of a question, and only the
// next key tells which. Until then it is held in the composition and nothing is committed; a
// letter keeps it as the prefix, while other keys commit it or drop it.
TEST(QuestionMark, ALoneQuestionMarkWaitsForTheNextKey) {
  struct Case {
    const char* name;
    bool english;
    bool full_width;
    std::vector<server::KeyEvent> keys;
    // Only the last key's text is checked here; the first question mark is checked separately in
    // the loop and must commit nothing.
    std::optional<std::string> commit; // of the last key
    KeyOutcome outcome;
    std::string composition;
  };
  // The comma row shows that the held mark goes out before the key that settled it, in one commit.
  // In the last row the first mark is committed and the second takes its place, so the composition
  // holds "?" again.
  const std::vector<Case> cases = {
      {"space commits the full-width mark",
       false,
       true,
       {char_key(U' ')},
       "？",
       KeyOutcome::Consumed,
       ""},
      {"space commits the ASCII mark with the switch off",
       false,
       false,
       {char_key(U' ')},
       "?",
       KeyOutcome::Consumed,
       ""},
      {"comma joins both full-width forms",
       false,
       true,
       {char_key(U',')},
       "？，",
       KeyOutcome::Consumed,
       ""},
      {"a letter starts question mode",
       false,
       true,
       {char_key(U'n')},
       std::nullopt,
       KeyOutcome::Consumed,
       "?n"},
      {"backspace drops it",
       false,
       true,
       {virtual_key(kBackspace)},
       std::nullopt,
       KeyOutcome::Consumed,
       ""},
      {"escape drops it",
       false,
       true,
       {virtual_key(kEscape)},
       std::nullopt,
       KeyOutcome::Consumed,
       ""},
      {"enter commits it", false, true, {virtual_key(kEnter)}, "？", KeyOutcome::Consumed, ""},
      {"english mode uses its own switch",
       true,
       false,
       {char_key(U' ', english_mode())},
       "?",
       KeyOutcome::Consumed,
       ""},
      {"an upper-case letter in English input is lowered",
       true,
       false,
       {char_key(U'N', caps_lock())},
       std::nullopt,
       KeyOutcome::Consumed,
       "?n"},
      {"a second question mark is held again",
       false,
       true,
       {char_key(U'?')},
       "？",
       KeyOutcome::Consumed,
       "?"},
  };
  for (const Case& c : cases) {
    server::CandidateStyle style;
    // Both switches get the same value, so a row reads the one that belongs to its mode without
    // having to name it.
    style.full_width_punctuation = c.full_width;
    style.english_full_width_punctuation = c.full_width;
    DispatcherHarness h = make_dispatcher(kFixtureDictionary, style);
    // These modifiers go with the opening question mark only; the keys that follow carry their own
    // in the table.
    const server::KeyModifiers modifiers = c.english ? english_mode() : server::KeyModifiers{};
    EXPECT_EQ(press(h.dispatcher, U'?', modifiers).commit, std::nullopt) << c.name;
    ASSERT_TRUE(h.dispatcher.engine.is_lone_question_mark()) << c.name;
    // Holding the mark doesn't put the engine into English mode, even when the key came with the
    // English modifiers. That mode is for a word being composed.
    EXPECT_FALSE(h.dispatcher.engine.english_mode) << c.name;
    Pressed pressed;
    for (const server::KeyEvent& key : c.keys) {
      pressed = press(h.dispatcher, key);
    }
    EXPECT_EQ(pressed.commit, c.commit) << c.name;
    EXPECT_EQ(pressed.outcome, c.outcome) << c.name;
    EXPECT_EQ(h.dispatcher.engine.composition.text(), c.composition) << c.name;
  }
}

// Without the cloud, or in a private field, the question's letters are a word being typed:
// letters that only begin words stand first as typed, Space commits what was typed, a digit
// picks a shown word, and one that picks none is typed into the letters, never dropped. With the
// cloud on, the question is left to it, as before.
TEST(QuestionMode, WithoutTheCloudSpaceCommitsWhatWasTypedAndNoDigitIsLost) {
  struct Case {
    const char* letters;
    // The exact page in order. "username" and "undef" come first although the word list below
    // holds only longer words that begin with them.
    std::vector<std::string> page; // shown for the letters
    char32_t key;
    std::optional<std::string> commit;
    // Empty when the key ended the composition. Otherwise the digit matched no cell and was added:
    // the page for "usb" has one word, so 1 commits it, while 3 turns the letters into "usb3".
    std::string left; // the composition after the key, which Space then commits as typed
  };
  // Picking a digit depends on how many words are shown. For "update" there are three, so 2
  // commits "updated" and 9 becomes part of the letters. "u4e00" is read as a code point, and its
  // page holds that character.
  const std::vector<Case> cases = {
      {"usb", {"USB"}, U' ', "USB", ""},
      {"usb", {"USB"}, U'1', "USB", ""},
      {"usb", {"USB"}, U'3', std::nullopt, "usb3"},
      {"usb", {"USB"}, U'0', std::nullopt, "usb0"},
      {"utf", {}, U'8', std::nullopt, "utf8"},
      {"update", {"update", "updated", "updates"}, U'2', "updated", ""},
      {"update", {"update", "updated", "updates"}, U'9', std::nullopt, "update9"},
      {"username", {"username", "usernames"}, U' ', "username", ""},
      {"username", {"username", "usernames"}, U'2', "usernames", ""},
      {"undef", {"undef", "undefeated", "undefined"}, U' ', "undef", ""},
      {"u4e00", {"一"}, U' ', "一", ""},
  };
  // The two situations have to behave alike: no cloud predictor at all, and a predictor that is
  // installed but must not be used because the field is private.
  for (const bool private_field : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.letters) + " then " + base::to_utf8(c.key) +
                   (private_field ? " in a private field" : " with the cloud off"));
      DispatcherHarness h = make_dispatcher();
      server::Dispatcher& d = h.dispatcher;
      // The fields are separated by tabs: the word as shown, the letters that find it, and its
      // weight. "USB" is found by its lower-case letters and committed in capitals.
      d.engine.english_words = *dictionary::parse_word_list(
          "USB\tusb\t4529\nupdate\tupdate\t5600\nupdated\tupdated\t5000\n"
          "updates\tupdates\t4300\nusernames\tusernames\t3500\nundefeated\tundefeated\t3300\n"
          "undefined\tundefined\t3100\n");
      // The engine owns the fake predictor, while the test keeps this shared state to see
      // afterwards what was asked of it.
      auto cloud = std::make_shared<PredictorState>();
      if (private_field) {
        d.engine.set_predictor(std::make_unique<FakePredictor>(cloud));
        d.engine.set_private_mode(true);
      }
      EXPECT_EQ(page_texts(type(d, c.letters).frame), c.page);
      const Pressed pressed = press(d, c.key);
      EXPECT_EQ(pressed.commit, c.commit);
      EXPECT_EQ(d.engine.composition.text(), c.left);
      // Typing a digit into the letters also brings up the notice that question mode needs the
      // cloud. Space must then commit the letters including the digit, which shows that none was
      // lost.
      if (!c.left.empty()) {
        EXPECT_EQ(pressed.frame.notice, "问字模式需要云端");
        EXPECT_EQ(press(d, U' ').commit, c.left);
      }
      // This matters most for the private field, where a predictor is ready and must still receive
      // none of the letters.
      EXPECT_THAT(cloud->requests, IsEmpty());
    }
  }

  // The other side of the rule, with a cloud predictor set and no private field. No word is
  // offered for "usb", and a digit commits the letters together with itself, where without the
  // cloud it would have stayed in the composition.
  DispatcherHarness h = make_dispatcher();
  server::Dispatcher& d = h.dispatcher;
  d.engine.english_words = *dictionary::parse_word_list("USB\tusb\t4529\n");
  d.engine.set_predictor(std::make_unique<FakePredictor>(std::make_shared<PredictorState>()));
  EXPECT_THAT(page_texts(type(d, "usb").frame), IsEmpty());
  EXPECT_EQ(press(d, U'3').commit, "usb3");
  // Code-point entry needs no cloud answer, so its character is shown here as well.
  EXPECT_EQ(page_texts(type(d, "u4e00").frame), std::vector<std::string>{"一"});
}

// The modifiers of each key carry the English mode, and the engine follows them. Space ends the
// word and is itself part of the text, unlike in Chinese input, where it only picks the candidate.
TEST(EnglishInput, WordThenSpaceCommitsTheWordWithTheSpace) {
  DispatcherHarness h = english_harness();
  server::Dispatcher& d = h.dispatcher;
  type(d, "hello", english_mode());
  EXPECT_TRUE(d.engine.english_mode);
  EXPECT_EQ(d.engine.composition.text(), "hello");
  const Pressed pressed = press(d, U' ', english_mode());
  EXPECT_EQ(pressed.outcome, KeyOutcome::Consumed);
  EXPECT_EQ(pressed.commit, "hello ");
  EXPECT_EQ(d.engine.composition.text(), "");
}

// Down moves the highlight to index 1, and from then on Space commits that word and not the typed
// letters "hel".
TEST(EnglishInput, AfterDownTheSpaceCommitsTheHighlightedWord) {
  DispatcherHarness h = english_harness();
  server::Dispatcher& d = h.dispatcher;
  type(d, "hel", english_mode());
  const std::vector<std::string> merged = merged_texts(d);
  // Index 1 must exist, both for the Down key to move and for the comparison at the end.
  ASSERT_GE(merged.size(), 2U);
  press(d, virtual_key(kDown, english_mode()));
  const Pressed pressed = press(d, U' ', english_mode());
  EXPECT_EQ(pressed.commit, merged[1] + " ");
}

// Once the user has moved the highlight, the word highlighted is the one meant: a mark commits
// it before itself, as Space does. Without a move the letters go as typed.
TEST(EnglishInput, AMarkAfterDownCommitsTheHighlightedWordThenTheMark) {
  // The question mark is in this list too: with a word being composed it is an ordinary mark and
  // is committed at once, not held as it is on its own.
  for (const char32_t mark : {U',', U'.', U'!', U'?', U';', U'(', U'"'}) {
    DispatcherHarness h = english_harness();
    server::Dispatcher& d = h.dispatcher;
    type(d, "helo", english_mode());
    const std::vector<std::string> merged = merged_texts(d);
    ASSERT_GE(merged.size(), 2U);
    // The highlighted word must differ from the letters, or the two halves of the loop would
    // expect the same text and prove nothing.
    ASSERT_NE(merged[1], "helo");
    press(d, virtual_key(kDown, english_mode()));
    const Pressed pressed = press(d, mark, english_mode());
    EXPECT_EQ(pressed.outcome, KeyOutcome::Consumed) << base::to_utf8(mark);
    EXPECT_EQ(pressed.commit, merged[1] + base::to_utf8(mark)) << base::to_utf8(mark);
    EXPECT_EQ(d.engine.composition.text(), "") << base::to_utf8(mark);

    // The same letters without Down on the same dispatcher: the earlier move must have been
    // forgotten with the commit, so the text is "helo" and the mark.
    type(d, "helo", english_mode());
    EXPECT_EQ(press(d, mark, english_mode()).commit, "helo" + base::to_utf8(mark))
        << base::to_utf8(mark);
  }
}

// In an English word, capitals, digits and hyphens are part of the word. A digit therefore doesn't
// pick a candidate here, as it does after pinyin, and only a mark such as the full stop ends the
// word.
TEST(EnglishInput, KeysWhileEnglishCandidatesAreAllowed) {
  struct Case {
    const char* name;
    const char* before;
    char32_t key;
    std::optional<std::string> commit;
    KeyOutcome outcome;
    std::string composition;
  };
  const std::vector<Case> cases = {
      {"capital letters go into the word", "he", U'L', std::nullopt, KeyOutcome::Consumed, "heL"},
      {"digits go into the word", "he", U'2', std::nullopt, KeyOutcome::Consumed, "he2"},
      {"hyphen goes into the word", "he", U'-', std::nullopt, KeyOutcome::Consumed, "he-"},
      {"punctuation commits the word as typed with the key", "hel", U'.', "hel.",
       KeyOutcome::Consumed, ""},
      {"punctuation alone passes through", "", U'.', std::nullopt, KeyOutcome::Passthrough, ""},
  };
  for (const Case& c : cases) {
    DispatcherHarness h = english_harness();
    type(h.dispatcher, c.before, english_mode());
    const Pressed pressed = press(h.dispatcher, c.key, english_mode());
    EXPECT_EQ(pressed.commit, c.commit) << c.name;
    EXPECT_EQ(pressed.outcome, c.outcome) << c.name;
    EXPECT_EQ(h.dispatcher.engine.composition.text(), c.composition) << c.name;
  }
}

// Each row switches off English candidates in one way only and leaves the other two conditions
// favourable, so any one of them is enough. The letters are then committed one by one and no
// composition is opened.
TEST(EnglishInput, LettersAreCommittedAtOnceWhereEnglishCandidatesAreOff) {
  struct Case {
    const char* name;
    std::optional<std::string> app;
    bool english_candidates;
    server::KeyModifiers modifiers;
  };
  const std::vector<Case> cases = {
      {"application in english_candidates_off", "Code.exe", true, english_mode()},
      {"english_candidates switched off", "notepad.exe", false, english_mode()},
      {"caps lock", "notepad.exe", true, server::KeyModifiers{.caps = true, .english_mode = true}},
  };
  for (const Case& c : cases) {
    server::CandidateStyle style = english_style();
    style.english_candidates = c.english_candidates;
    DispatcherHarness h = english_harness(style);
    // The application's name belongs to the session, so it has to be in place before the first key
    // of that session is handled.
    h.dispatcher.sessions[kSession] = server::SessionRecord{.app = c.app, .is_private = false};
    for (char32_t letter : {U'h', U'i'}) {
      const Pressed pressed = press(h.dispatcher, letter, c.modifiers);
      EXPECT_EQ(pressed.outcome, KeyOutcome::Consumed) << c.name;
      EXPECT_EQ(pressed.commit, base::to_utf8(letter)) << c.name;
      EXPECT_EQ(h.dispatcher.engine.composition.text(), "") << c.name;
    }
    // With no word being composed the engine never enters English mode, although the keys say that
    // English is on.
    EXPECT_FALSE(h.dispatcher.engine.english_mode) << c.name;
    // The letters are still noted in the engine as text that went by, both of them in order, even
    // though the server consumed the keys and committed the letters itself.
    EXPECT_EQ(h.dispatcher.engine.passthrough_text, "hi") << c.name;
  }
}

// The switch is noticed on the next key, which comes without the English modifiers. That key does
// two things: it commits the open word as typed, then starts a pinyin composition with its own
// letter, so "hel" goes out and "n" stays.
TEST(EnglishInput, LeavingEnglishModeCommitsTheWordTypedSoFar) {
  DispatcherHarness h = english_harness();
  server::Dispatcher& d = h.dispatcher;
  type(d, "hel", english_mode());
  ASSERT_TRUE(d.engine.english_mode);
  const Pressed pressed = press(d, U'n');
  EXPECT_EQ(pressed.commit, "hel");
  EXPECT_FALSE(d.engine.english_mode);
  EXPECT_EQ(d.engine.composition.text(), "n");
}

// In English input Tab takes the highlighted word, here the first as no move was made, and adds no
// space. In Chinese input without a cloud sentence it commits nothing.
TEST(EnglishInput, TabCommitsTheHighlightedWord) {
  DispatcherHarness h = english_harness();
  server::Dispatcher& d = h.dispatcher;
  type(d, "hel", english_mode());
  const std::vector<std::string> merged = merged_texts(d);
  ASSERT_FALSE(merged.empty());
  EXPECT_EQ(press(d, virtual_key(kTab, english_mode())).commit, merged[0]);
}

// A dispatcher with "shi" already composed, ten candidates in pages of five, a learner that
// records what it was asked to forget, and glosses for two of the candidates. Tests that need
// other letters press Escape first.
struct ShortcutHarness {
  DispatcherHarness h = make_dispatcher(kShiDictionary, style_with_page_size(5));
  // Shared with the learner that the engine owns, so a test can set the answer and read the
  // forgotten words after the engine has taken the learner over.
  std::shared_ptr<ForgettingLearner::State> learner = std::make_shared<ForgettingLearner::State>();

  ShortcutHarness() {
    core::Engine& engine = h.dispatcher.engine;
    engine = std::move(engine)
                 .with_learner(std::make_unique<ForgettingLearner>(learner))
                 .with_translator(std::make_unique<TableTranslator>(
                     std::map<std::string, core::Translation, std::less<>>{
                         {"是", english_gloss({"be", "yes"})},
                         {"事", english_gloss({"matter"})},
                     }));
    // Typed last, when learner and translator are already in the engine, so the candidates are
    // composed with both present.
    type(h.dispatcher, "shi");
  }
};

// A digit key as Windows sends it with the modifiers held: the character is the digit's own
// under alt, its mark under shift.
server::KeyEvent alt_digit(char32_t digit) {
  // On Windows the virtual key of a digit has the same value as its ASCII character, so the cast
  // is enough: U'1' gives 0x31.
  return server::KeyEvent{.virtual_key = static_cast<std::uint32_t>(digit),
                          .character = digit,
                          .modifiers = {.alt = true}};
}
server::KeyEvent shift_digit(char32_t digit, char32_t mark) {
  // Here the two fields differ: for 3 with a hash mark the virtual key is 0x33 while the character
  // is the mark. Code that reads only the character can't tell which digit was pressed.
  return server::KeyEvent{.virtual_key = static_cast<std::uint32_t>(digit),
                          .character = mark,
                          .modifiers = {.shift = true}};
}

// By default Alt+digit deletes; every Shift+digit while composing commits the highlighted
// candidate and types its mark, as the other marks do, and forgets nothing.
TEST(CandidateShortcuts, ShiftDigitsTypeTheirMarksByDefault) {
  struct Case {
    char32_t digit;
    char32_t mark;
    std::string commit;
  };
  // The marks go through the full-width punctuation, which is on by default. Some change, such as
  // the dollar sign, the caret and the opening bracket; others, such as the hash and the percent
  // sign, have no other form here and stay ASCII.
  const std::vector<Case> cases = {
      {U'1', U'!', "你好！"}, {U'2', U'@', "你好@"}, {U'3', U'#', "你好#"},
      {U'4', U'$', "你好￥"}, {U'5', U'%', "你好%"}, {U'6', U'^', "你好……"},
      {U'7', U'&', "你好&"},  {U'8', U'*', "你好*"}, {U'9', U'(', "你好（"},
  };
  for (const Case& c : cases) {
    ShortcutHarness s;
    // Drops the "shi" that the harness composed, so that the commit consists of "nihao" and the
    // mark alone.
    press(s.h.dispatcher, virtual_key(kEscape));
    type(s.h.dispatcher, "nihao");
    const Pressed pressed = press(s.h.dispatcher, shift_digit(c.digit, c.mark));
    EXPECT_EQ(pressed.outcome, KeyOutcome::Consumed) << c.commit;
    EXPECT_EQ(pressed.commit, c.commit);
    EXPECT_EQ(pressed.frame.notice, std::nullopt) << c.commit;
    EXPECT_EQ(s.h.dispatcher.engine.composition.text(), "") << c.commit;
    EXPECT_THAT(s.learner->forgotten, IsEmpty()) << c.commit;
  }

  ShortcutHarness s;
  EXPECT_EQ(press(s.h.dispatcher, alt_digit(U'1')).frame.notice,
            "「是」是词库里的词，也没有学习记录，没什么可删");
  // The learner is asked even for a plain dictionary word. Whether there was something to delete
  // comes from its answer, and the notice reports that there was not.
  EXPECT_THAT(s.learner->forgotten, ElementsAre("是"));
}

// Deleting a candidate of a later page leaves the page and the highlight where they were.
TEST(CandidateShortcuts, DeletingOnALaterPageStaysOnThatPage) {
  ShortcutHarness s;
  press(s.h.dispatcher, virtual_key(kPageDown));
  const Pressed before = press(s.h.dispatcher, virtual_key(kDown));
  ASSERT_EQ(before.frame.page, 1u);
  // Page Down puts the highlight on 5 and Down on 6. Alt+2 then deletes the second cell of page 1,
  // which is that same index, and the highlight must still be there afterwards.
  const std::uint64_t highlight = s.h.dispatcher.highlight;
  const Pressed pressed = press(s.h.dispatcher, alt_digit(U'2'));
  ASSERT_TRUE(pressed.frame.notice.has_value());
  EXPECT_EQ(pressed.frame.page, 1u);
  EXPECT_EQ(s.h.dispatcher.highlight, highlight);
  // Deleting refreshes the candidates without a change of letters, so the move the user made still
  // counts.
  EXPECT_TRUE(s.h.dispatcher.highlight_moved);
  // Any key that changes the letters starts from the first page again.
  EXPECT_EQ(press(s.h.dispatcher, virtual_key(kBackspace)).frame.page, 0u);
}

// Shift stays a possible delete shortcut; the digit then comes from the virtual key, not from
// the mark the key makes.
TEST(CandidateShortcuts, ShiftDeletesWhenConfiguredSo) {
  ShortcutHarness s;
  // Replaces the default modifiers of the delete shortcut, so Shift+digit now deletes and no
  // longer types its mark.
  s.h.dispatcher.style.delete_candidate = {.shift = true};
  const Pressed pressed = press(s.h.dispatcher, shift_digit(U'3', U'#'));
  EXPECT_EQ(pressed.commit, std::nullopt);
  EXPECT_EQ(pressed.frame.notice, "「事」是词库里的词，也没有学习记录，没什么可删");
  EXPECT_THAT(s.learner->forgotten, ElementsAre("事"));
  // Deleting is not a commit: the letters stay, and the user can go on choosing.
  EXPECT_EQ(s.h.dispatcher.engine.composition.text(), "shi");
}

// Ctrl with a digit takes the first sense of the gloss and Ctrl+Shift the second. When there is no
// such sense the key is consumed without text and the composition stays open, so the application
// doesn't act on a chord meant for a candidate.
TEST(CandidateShortcuts, TranslationOfACandidateOfThePage) {
  struct Case {
    const char* name;
    server::KeyEvent event;
    KeyOutcome outcome;
    std::optional<std::string> commit;
    bool still_composing;
  };
  const std::vector<Case> cases = {
      {"ctrl+3 commits the first sense of the third candidate", char_key(U'3', {.ctrl = true}),
       KeyOutcome::Consumed, "matter", false},
      {"ctrl+shift+1 commits the second sense", char_key(U'1', {.ctrl = true, .shift = true}),
       KeyOutcome::Consumed, "yes", false},
      {"a missing second sense is consumed", char_key(U'3', {.ctrl = true, .shift = true}),
       KeyOutcome::Consumed, std::nullopt, true},
      {"a candidate without gloss is consumed", char_key(U'2', {.ctrl = true}),
       KeyOutcome::Consumed, std::nullopt, true},
      {"win+1 matches no shortcut and passes through", char_key(U'1', {.win = true}),
       KeyOutcome::Passthrough, std::nullopt, true},
  };
  for (const Case& c : cases) {
    ShortcutHarness s;
    // The table relies on this order: the third cell has one sense, so its second is missing,
    // while the first cell has two and the second cell has no gloss.
    ASSERT_EQ(merged_texts(s.h.dispatcher)[2], "事");
    const Pressed pressed = press(s.h.dispatcher, c.event);
    EXPECT_EQ(pressed.outcome, c.outcome) << c.name;
    EXPECT_EQ(pressed.commit, c.commit) << c.name;
    EXPECT_EQ(s.h.dispatcher.engine.composition.empty(), !c.still_composing) << c.name;
  }
}

TEST(CandidateShortcuts, NoCandidateInTheCellIsConsumedWithADebugLine) {
  ShortcutHarness s;
  // Swaps in an empty candidate list while "shi" stays composed, so both shortcuts name a cell
  // that holds nothing. They must be consumed and logged, without reaching the learner or changing
  // the letters.
  s.h.dispatcher.composed =
      server::ComposedCandidates{.query = {}, .pager = core::CandidatePager({}, 5, 2)};
  base::ScopedLogCapture logs;
  EXPECT_EQ(server::handle_key_event(s.h.dispatcher, char_key(U'3', {.ctrl = true})),
            KeyStep(KeyNavigated{}));
  EXPECT_EQ(server::handle_key_event(s.h.dispatcher, alt_digit(U'1')), KeyStep(KeyNavigated{}));
  EXPECT_EQ(logs->with_message("这一格没有候选").size(), 1U);
  EXPECT_EQ(logs->with_message("这一格没有候选，没什么可删").size(), 1U);
  EXPECT_EQ(s.h.dispatcher.engine.composition.text(), "shi");
  EXPECT_THAT(s.learner->forgotten, IsEmpty());
}

TEST(CandidateShortcuts, DeleteShowsTheNoticeAndLogsNoWordAtInfo) {
  struct Case {
    core::Forgotten forgotten;
    std::string notice;
    std::string info;
  };
  // A deleted user word decides the wording even when learning was removed with it; the message
  // about learning appears only when learning was all there was.
  const std::vector<Case> cases = {
      {{.user_word = true, .learning = true}, "已删除用户词「是」", "已删除用户词"},
      {{.user_word = false, .learning = true}, "已忘掉对「是」的学习记录", "已忘掉学习记录"},
      {{.user_word = false, .learning = false},
       "「是」是词库里的词，也没有学习记录，没什么可删",
       "是词库里的词，也没有学习记录，没什么可删"},
  };
  for (const Case& c : cases) {
    ShortcutHarness s;
    // The answer can be set this late because the learner reads it from the shared state at the
    // time of the deletion.
    s.learner->answer = c.forgotten;
    base::ScopedLogCapture logs;
    const Pressed pressed = press(s.h.dispatcher, alt_digit(U'1'));
    EXPECT_EQ(pressed.outcome, KeyOutcome::Consumed) << c.notice;
    EXPECT_EQ(pressed.commit, std::nullopt) << c.notice;
    EXPECT_EQ(pressed.frame.notice, c.notice);
    EXPECT_THAT(s.learner->forgotten, ElementsAre("是"));
    EXPECT_EQ(s.h.dispatcher.engine.composition.text(), "shi");

    std::vector<base::LogRecord> info;
    for (const base::LogRecord& record : logs->records()) {
      // Debug lies above Info in this ordering, so the filter keeps Info and the more severe
      // records and leaves out the debug line, which does contain the word.
      if (record.level <= base::LogLevel::Info) {
        info.push_back(record);
        // The closing quotation mark is part of the search because the character alone is also an
        // ordinary word: the third info message begins with it without naming the candidate.
        EXPECT_EQ(record.message.find("是」"), std::string::npos) << record.message;
      }
    }
    ASSERT_EQ(info.size(), 1U) << c.notice;
    EXPECT_EQ(info[0].message, c.info);
    EXPECT_EQ(info[0].target, "kestrune_windows_server::dispatch::key::shortcut");
    // The full notice, including the word, is logged at Debug level only, so the choice of log
    // level decides whether typed words end up in the log.
    const auto debug = logs->with_message(c.notice);
    ASSERT_EQ(debug.size(), 1U);
    EXPECT_EQ(debug[0].level, base::LogLevel::Debug);

    // The next key clears the notice.
    EXPECT_EQ(press(s.h.dispatcher, virtual_key(kDown)).frame.notice, std::nullopt);
  }
}

// A sentence is put together from several words and has no dictionary entry of its own, so neither
// notice may say that it is a dictionary word. The learner gets it through a separate path,
// visible in the "sentence" prefix of its record.
TEST(CandidateShortcuts, DeletingASentenceForgetsItsLearningAndNeverCallsItADictionaryWord) {
  struct Case {
    core::Forgotten forgotten;
    std::string notice;
  };
  const std::vector<Case> cases = {
      {{.user_word = false, .learning = true}, "已忘掉对「好的」的学习记录"},
      {{.user_word = false, .learning = false}, "「好的」没有学习记录，没什么可删"},
  };
  for (const Case& c : cases) {
    // The dictionary has entries for "hao" and "de" but none for "haode", so the first candidate
    // must be joined from the heaviest word of each syllable.
    DispatcherHarness h = make_dispatcher("好\thao\t900\n号\thao\t100\n的\tde\t900\n得\tde\t100\n",
                                          style_with_page_size(5));
    auto learner = std::make_shared<ForgettingLearner::State>();
    learner->answer = c.forgotten;
    h.dispatcher.engine =
        std::move(h.dispatcher.engine).with_learner(std::make_unique<ForgettingLearner>(learner));
    type(h.dispatcher, "haode");
    ASSERT_EQ(merged_texts(h.dispatcher)[0], "好的");
    const Pressed pressed = press(h.dispatcher, alt_digit(U'1'));
    EXPECT_EQ(pressed.frame.notice, c.notice);
    EXPECT_THAT(learner->forgotten, ElementsAre("sentence 好的"));
  }
}

TEST(CandidateShortcuts, DigitsWithModifiersInExpressionModeAreNotShortcuts) {
  ShortcutHarness s;
  press(s.h.dispatcher, virtual_key(kEscape));
  // After "v1" the letters form an expression, in which digits and operators are input. Shift+8
  // therefore adds its asterisk to give "v1*", where after "nihao" the same key commits the
  // candidate and then the mark.
  type(s.h.dispatcher, "v1");
  ASSERT_TRUE(s.h.dispatcher.engine.in_expression_mode());
  // shift is no translation or delete shortcut here; the key is an ordinary character.
  press(s.h.dispatcher,
        server::KeyEvent{.virtual_key = 0x38, .character = U'*', .modifiers = {.shift = true}});
  EXPECT_EQ(s.h.dispatcher.engine.composition.text(), "v1*");
  EXPECT_THAT(s.learner->forgotten, IsEmpty());
}

// Without a cloud sentence Tab stays in the composition: passed on, it would move the
// application's focus with the composition still open.
TEST(Tab, CommitsTheCloudSentenceOrStaysInTheComposition) {
  DispatcherHarness h = make_dispatcher();
  server::Dispatcher& d = h.dispatcher;
  type(d, "nihao");
  // Moves the highlight off the first candidate, so the check below can show that Tab leaves it
  // where it was.
  press(d, virtual_key(kDown));
  const Pressed kept = press(d, virtual_key(kTab));
  EXPECT_EQ(kept.outcome, KeyOutcome::Consumed);
  EXPECT_EQ(kept.commit, std::nullopt);
  EXPECT_EQ(d.engine.composition.text(), "nihao");
  EXPECT_EQ(d.highlight, 1U);

  // With a sentence present, Tab commits the sentence itself, whichever candidate is highlighted;
  // here the highlight is still on index 1.
  d.cloud_sentence = "你好呀";
  const Pressed pressed = press(d, virtual_key(kTab));
  EXPECT_EQ(pressed.outcome, KeyOutcome::Consumed);
  EXPECT_EQ(pressed.commit, "你好呀");
  // The sentence is used up by the commit, so a later Tab can't insert it again.
  EXPECT_EQ(d.cloud_sentence, std::nullopt);
}

// A dispatcher with a cloud predictor and a chord of Ctrl+Alt+T for translating the selection.
// Nothing is composed at the start, which the chord requires.
struct CloudHarness {
  DispatcherHarness h = make_dispatcher();
  std::shared_ptr<PredictorState> cloud = std::make_shared<PredictorState>();

  CloudHarness() {
    h.dispatcher.engine.set_predictor(std::make_unique<FakePredictor>(cloud));
    h.dispatcher.style.translate_selection = {.key = 't', .modifiers = {.alt = true, .ctrl = true}};
  }

  // Plays the client's part after the chord: it sends the selected text back under a request
  // number, with the rectangle at which the translation window should appear.
  server::ServerMessage select(std::uint64_t request, std::string text,
                               server::ScreenRect rect = {10, 20, 30, 40}) {
    return server::handle_selection_request(
        h.dispatcher,
        server::request::Selection{
            .session = kSession, .request = request, .text = std::move(text), .rect = rect});
  }
};

const server::KeyEvent kTranslateChord = char_key(U't', {.ctrl = true, .alt = true});

// The key only asks for the selection, and the text comes later in a message of its own. The
// growing number ties that message to the last press: a second chord replaces 1 with 2 as the
// request being waited for.
TEST(SelectionTranslation, TheChordAsksForTheSelection) {
  CloudHarness c;
  server::Dispatcher& d = c.h.dispatcher;
  EXPECT_EQ(press(d, kTranslateChord).selection_request, 1U);
  EXPECT_EQ(d.pending_selection, 1U);
  EXPECT_EQ(press(d, kTranslateChord).selection_request, 2U);
  EXPECT_EQ(d.pending_selection, 2U);

  // Not while composing, and not with other modifiers.
  type(d, "ni");
  // Called directly to see that nullopt is returned, which leaves the key to the ordinary
  // handling. The two cases differ in cause: here letters are composed, below the Alt of the chord
  // is missing.
  EXPECT_EQ(server::selection_translation_key_step(d, kSession, kTranslateChord), std::nullopt);
  press(d, virtual_key(kEscape));
  EXPECT_EQ(server::selection_translation_key_step(d, kSession, char_key(U't', {.ctrl = true})),
            std::nullopt);
}

TEST(SelectionTranslation, TheChordIsAnOrdinaryKeyWithTheCloudOff) {
  DispatcherHarness h = make_dispatcher();
  EXPECT_EQ(server::selection_translation_key_step(h.dispatcher, kSession, kTranslateChord),
            std::nullopt);
  // No request number is left waiting, so a selection message that came in would have nothing to
  // match.
  EXPECT_EQ(h.dispatcher.pending_selection, std::nullopt);
}

// Follows one translation from start to end: the chord, the selection message that starts the
// cloud request and shows a waiting window, the answer that makes the text ready, and the key that
// closes it. Whatever the key, closing has to leave no translation, no caret position and a hidden
// window.
TEST(SelectionTranslation, TheTranslationIsShownThenCommittedOrClosed) {
  struct Case {
    const char* name;
    server::KeyEvent key;
    KeyOutcome outcome;
    std::optional<std::string> commit;
  };
  // Only 1, Space and Enter insert the translation. In the last row the letter reaches the
  // application and doesn't open a pinyin composition, which it would do with no translation on
  // show.
  const std::vector<Case> cases = {
      {"1 commits", char_key(U'1'), KeyOutcome::Consumed, "你好"},
      {"space commits", char_key(U' '), KeyOutcome::Consumed, "你好"},
      {"enter commits", virtual_key(kEnter), KeyOutcome::Consumed, "你好"},
      {"escape closes", virtual_key(kEscape), KeyOutcome::Consumed, std::nullopt},
      {"a closes and reaches the application", char_key(U'a'), KeyOutcome::Passthrough,
       std::nullopt},
  };
  for (const Case& t : cases) {
    CloudHarness c;
    server::Dispatcher& d = c.h.dispatcher;
    press(d, kTranslateChord);
    // The spaces around the text, including the ideographic space U+3000, are removed before the
    // request, so the cloud gets just "hello".
    const server::ServerMessage reply = c.select(1, " \thello\u3000");
    // The message is answered with an empty frame, because the window is shown by a separate call
    // with its own rectangle, recorded in the harness log.
    const server::ServerMessage consumed{
        server::ServerMessage::KeyResult{.session = kSession,
                                         .outcome = KeyOutcome::Consumed,
                                         .commit = std::nullopt,
                                         .frame = server::Frame{}}};
    EXPECT_EQ(reply, consumed) << t.name;
    ASSERT_EQ(d.selection_translation, server::SelectionTranslation{server::SelectionPending{}})
        << t.name;
    ASSERT_FALSE(c.cloud->requests.empty()) << t.name;
    EXPECT_EQ(c.cloud->requests.back().text, "hello") << t.name;
    EXPECT_EQ(c.cloud->requests.back().kind, core::PromptKind::Translate) << t.name;
    ASSERT_EQ(c.h.log->shown.size(), 1U) << t.name;
    EXPECT_EQ(page_texts(c.h.log->shown[0].first), std::vector<std::string>{"翻译中…"}) << t.name;
    EXPECT_EQ(c.h.log->shown[0].second, (server::ScreenRect{10, 20, 30, 40})) << t.name;

    c.cloud->answer({}, "你好");
    // An answer that has arrived changes nothing until the dispatcher collects it here; only then
    // does the state go from pending to ready.
    server::take_cloud_results(d);
    EXPECT_EQ(d.selection_translation, server::SelectionTranslation{server::SelectionReady{"你好"}})
        << t.name;

    const std::uint64_t generation = d.engine.generation;
    const Pressed pressed = press(d, t.key);
    EXPECT_EQ(pressed.outcome, t.outcome) << t.name;
    EXPECT_EQ(pressed.commit, t.commit) << t.name;
    EXPECT_TRUE(pressed.frame == server::Frame{}) << t.name;
    EXPECT_EQ(d.selection_translation, server::SelectionTranslation{}) << t.name;
    // Closing raises the generation by exactly one, whether the key inserted the text or only
    // closed the window.
    EXPECT_EQ(d.engine.generation, generation + 1) << t.name;
    EXPECT_EQ(d.caret, std::nullopt) << t.name;
    EXPECT_EQ(c.h.log->calls.back(), "candidate.hide") << t.name;
    EXPECT_EQ(d.engine.composition.text(), "") << t.name;
  }
}

// Three reasons for the engine to send nothing: no text left after trimming, no cloud, and a
// private field. The request must then be finished and not left waiting, with no window shown and
// one info line in the log.
TEST(SelectionTranslation, NothingIsPendingWhenTheEngineSendsNothing) {
  struct Case {
    const char* name;
    std::string text;
    bool cloud;
    bool private_field;
  };
  const std::vector<Case> cases = {
      {"only white space", " \u3000\n", true, false},
      {"cloud off", "hello", false, false},
      {"private field", "hello", true, true},
  };
  for (const Case& t : cases) {
    CloudHarness c;
    server::Dispatcher& d = c.h.dispatcher;
    press(d, kTranslateChord);
    // The cloud is taken away only after the chord, because with the cloud off the chord would not
    // have made a request at all.
    if (!t.cloud) {
      d.engine.set_predictor(std::make_unique<core::NoopPredictor>());
    }
    d.engine.set_private_mode(t.private_field);
    base::ScopedLogCapture logs;
    const server::ServerMessage reply = c.select(1, t.text);
    EXPECT_EQ(std::get<server::ServerMessage::KeyResult>(reply.kind).outcome, KeyOutcome::Consumed)
        << t.name;
    EXPECT_EQ(d.selection_translation, server::SelectionTranslation{}) << t.name;
    EXPECT_EQ(d.pending_selection, std::nullopt) << t.name;
    EXPECT_EQ(d.caret, std::nullopt) << t.name;
    EXPECT_EQ(c.h.log->count("candidate.show"), 0U) << t.name;
    const auto info = logs->with_message("翻译选中文字：没有可读的选区（或云服务已关）");
    ASSERT_EQ(info.size(), 1U) << t.name;
    EXPECT_EQ(info[0].level, base::LogLevel::Info);
    EXPECT_EQ(info[0].target, "kestrune_windows_server::dispatch::translate");
  }
}

// A message counts only if both its number and its session match the waiting request. The first
// one has the right session and the wrong number, the second the reverse.
TEST(SelectionTranslation, AnotherRequestNumberOrSessionIsIgnored) {
  CloudHarness c;
  server::Dispatcher& d = c.h.dispatcher;
  press(d, kTranslateChord);
  base::ScopedLogCapture logs;
  c.select(7, "hello");
  // The request stays open, so the message that really belongs to it can still be accepted
  // afterwards.
  EXPECT_EQ(d.pending_selection, 1U);
  server::handle_selection_request(
      d, server::request::Selection{
             .session = server::SessionId{9}, .request = 1, .text = "hello", .rect = {}});
  EXPECT_EQ(d.pending_selection, 1U);
  EXPECT_EQ(d.selection_translation, server::SelectionTranslation{});
  EXPECT_THAT(logs->records(), IsEmpty());
  EXPECT_THAT(c.cloud->requests, IsEmpty());
}

// The answer is already there when the key comes, but the dispatcher has not collected it. For the
// dispatcher the translation is still pending, so 1 has nothing to commit and only closes the
// window.
TEST(SelectionTranslation, AKeyWhilePendingClosesItAndTheLateAnswerIsDropped) {
  CloudHarness c;
  server::Dispatcher& d = c.h.dispatcher;
  press(d, kTranslateChord);
  c.select(1, "hello");
  c.cloud->answer({}, "你好");
  const Pressed pressed = press(d, char_key(U'1'));
  EXPECT_EQ(pressed.commit, std::nullopt);
  // The key is consumed even without text, so the digit doesn't end up in the document by
  // surprise.
  EXPECT_EQ(pressed.outcome, KeyOutcome::Consumed);
  // Collecting the answer after the window was closed must not open it again.
  server::take_cloud_results(d);
  EXPECT_EQ(d.selection_translation, server::SelectionTranslation{});
}

} // namespace
} // namespace kestrune::testing
