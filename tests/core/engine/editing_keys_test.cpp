// The engine's editing keys: letters, backspace, cursor keys, Escape, Enter, passthrough
// characters, full-width punctuation, the end of a composition session and the mode tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrune/base/text.h"
#include "kestrune/core/engine/engine.h"
#include "tests/core/support/recording_components.h"

namespace kestrune::core {
namespace {

using testing::CallLog;
using testing::calls_starting_with;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::make_call_log;
using testing::RecordingInputLog;
using testing::RecordingLearner;
using testing::RecordingUsageSink;

// Drives an engine with an empty dictionary through its editing keys, so what the tests see comes
// from the keys and not from candidates. Fixture gives the engine a recording learner, usage sink
// and input log, and its play method turns short scripts into key presses. The tests then compare
// the composition, the commit context and records, the history and the logged events. Several
// tests hinge on order: schemes and modes are set before typing, and passthrough text is buffered
// until a full batch, a commit or the end of the session sends it to the log.
constexpr std::uint8_t kXiaohe = 0;
constexpr std::uint8_t kMicrosoft = 2;
constexpr std::uint8_t kSogou = 3;

// An engine with recording learner, usage sink and input log.
struct Fixture {
  CallLog log = make_call_log();
  RecordingLearner* learner = nullptr;
  RecordingUsageSink* usage = nullptr;
  RecordingInputLog* input_log = nullptr;
  // Must stay the last member. make() uses log and fills in the three pointers above; if engine
  // came before them, their nullptr initializers would run afterwards and wipe what make() stored.
  Engine engine = make();

  Engine make() {
    auto l = std::make_unique<RecordingLearner>(log);
    auto u = std::make_unique<RecordingUsageSink>(log);
    auto i = std::make_unique<RecordingInputLog>(log);
    // Taken before the components are moved into the engine. The engine owns them from then on, so
    // these pointers are good only as long as it keeps them.
    learner = l.get();
    usage = u.get();
    input_log = i.get();
    return new_engine(dictionary::Dictionary{})
        .with_learner(std::move(l))
        .with_usage_sink(std::move(u))
        .with_input_log(std::move(i));
  }

  // H Home, E End, < Left, > Right, # Backspace, ! Escape, \n Enter; anything else is typed.
  void play(std::string_view script) {
    for (char key : script) {
      switch (key) {
      case 'H':
        engine.composition.cursor_home();
        break;
      case 'E':
        engine.composition.cursor_end();
        break;
      case '<':
        engine.composition.cursor_left();
        break;
      case '>':
        engine.composition.cursor_right();
        break;
      case '#':
        engine.backspace();
        break;
      case '!':
        engine.clear_composition();
        break;
      case '\n':
        engine.commit_raw_text();
        break;
      default:
        // Goes through unsigned char so that a byte above 0x7F does not turn negative, and then
        // into a huge code point, where char is signed.
        engine.type_letter(static_cast<unsigned char>(key));
      }
    }
  }

  // Types every character of `keys`, H and E included.
  void type(std::string_view keys) {
    for (char key : keys) {
      engine.type_letter(static_cast<unsigned char>(key));
    }
  }

  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const InputEvent& event : input_log->events) {
      names.emplace_back(input_event_name(event));
    }
    return names;
  }
};

// pre_backspace is the text as it stood before a run of backspaces, or nothing if none is saved.
struct EditCase {
  std::string_view script;
  std::string_view text;
  std::size_t cursor;
  std::string_view history;
  std::optional<std::string_view> pre_backspace;
};

TEST(EditingKeysTest, KeyScripts) {
  // In niHh the cursor goes home before h is typed, giving hni with the cursor at 1. In nihao##ma
  // the saved text is still nihao after the new letters, because the composition was never empty
  // in between; in ni##a it was, so a starts afresh.
  const EditCase cases[] = {
      {"ni", "ni", 2, "", std::nullopt},      {"niHh", "hni", 1, "", std::nullopt},
      {"ni<h", "nhi", 2, "", std::nullopt},   {"nihao##", "nih", 3, "", "nihao"},
      {"nihao##ma", "nihma", 5, "", "nihao"}, // only the first backspace of a run saves
      {"#", "", 0, "", std::nullopt},         // nothing to save on an empty composition
      {"ni##a", "a", 1, "", std::nullopt},    // a new composition drops the saved text
      {"nihao#!", "", 0, "", std::nullopt},   // Escape commits nothing
      {"ok\n", "", 0, "ok", std::nullopt},    {"ok\nab\n", "", 0, "okab", std::nullopt},
      {"ab<\n", "", 0, "ab", std::nullopt}, // Enter commits the whole text
      {"\n", "", 0, "", std::nullopt},
  };
  for (const EditCase& c : cases) {
    // A new fixture for each row, since history and saved text would otherwise carry over.
    Fixture f;
    f.play(c.script);
    EXPECT_EQ(f.engine.composition.text(), c.text) << c.script;
    EXPECT_EQ(f.engine.composition.cursor(), c.cursor) << c.script;
    EXPECT_EQ(f.engine.history.text(), c.history) << c.script;
    EXPECT_EQ(f.engine.pre_backspace_text, c.pre_backspace) << c.script;
  }
}

TEST(EditingKeysTest, BackspaceReportsWhetherAKeyWasDeleted) {
  Fixture f;
  EXPECT_FALSE(f.engine.backspace());
  f.play("a");
  f.engine.composition.cursor_home();
  // The cursor is before the a, so there is nothing to delete, but the text is saved all the same.
  // The result tells only whether a key went, not whether anything changed.
  EXPECT_FALSE(f.engine.backspace());
  EXPECT_EQ(f.engine.pre_backspace_text, "a"); // the run of edits has begun
  f.engine.composition.cursor_end();
  EXPECT_TRUE(f.engine.backspace());
}

TEST(EditingKeysTest, FirstLetterStartsTheCompositionClock) {
  base::FakeClock clock;
  Engine engine = new_engine(dictionary::Dictionary{}, clock);
  // A leftover from an earlier composition, which the first letter has to reset.
  engine.page_flips = 3;
  engine.type_letter('n');
  ASSERT_TRUE(engine.typing_started);
  const auto started = *engine.typing_started;
  EXPECT_EQ(engine.page_flips, 0u);
  clock.advance(std::chrono::milliseconds(700));
  // Set again to show that the second letter touches neither the count nor the start time,
  // although 700 ms have passed on the clock.
  engine.page_flips = 2;
  engine.type_letter('i');
  EXPECT_EQ(engine.typing_started, started);
  EXPECT_EQ(engine.page_flips, 2u);
  engine.type_letter(U'你'); // never a key of the composition
  EXPECT_EQ(engine.composition.text(), "ni");
}

TEST(EditingKeysTest, ClearCompositionEndsTheRunAndForgetsTheCaretText) {
  Fixture f;
  // The backspace at the end leaves nihao as the saved text, so there is something for
  // clear_composition to drop.
  f.play("nihao#");
  f.engine.set_surrounding_text("前文");
  f.engine.page_flips = 4;
  f.engine.commit_context.push_committed_word("你好", {"ni", "hao"}, true);
  f.engine.clear_composition();
  EXPECT_TRUE(f.engine.composition.empty());
  EXPECT_EQ(f.engine.surrounding_text, std::nullopt);
  EXPECT_EQ(f.engine.pre_backspace_text, std::nullopt);
  EXPECT_EQ(f.engine.typing_started, std::nullopt);
  EXPECT_EQ(f.engine.page_flips, 0u);
  EXPECT_FALSE(f.engine.commit_context.run_open);
  EXPECT_THAT(f.engine.commit_context.run_words, IsEmpty());
  // Differs from Enter on an empty composition, tested further down, which does forget the
  // previous word.
  ASSERT_TRUE(f.engine.commit_context.previous); // the previous word stays for the next one
  EXPECT_THAT(f.event_names(), IsEmpty());
}

// Describes raw text committed with Enter: how it was typed, whether the learner gets it, and the
// usage it adds.
struct RawCommitCase {
  std::string_view keys;
  std::uint8_t scheme;
  bool english_mode;
  bool learned; // handed to the learner as typed: for English mode alone when typed there
  UsageCounts counts;
};

TEST(EditingKeysTest, CommitRawTextLearnsEnglishWordsAndCountsUsage) {
  // Text that can be read as pinyin under the current scheme is not taken for English, so vsgo is
  // learned in full pinyin but not in xiaohe, where it spells two syllables. Dropping one key to
  // vsg leaves a key without a partner, and the text counts as English again. A single letter, a
  // digit or an apostrophe also rules a word out. English mode skips the pinyin test.
  const RawCommitCase cases[] = {
      {"ok", kFullPinyin, false, true, {.en_words = 1, .commits = 1}},
      {"a", kFullPinyin, false, false, {.commits = 1}},
      {"nihao", kFullPinyin, false, false, {.commits = 1}},
      {"Hello", kFullPinyin, false, true, {.en_words = 1, .commits = 1}},
      {"NiHao", kFullPinyin, false, false, {.commits = 1}}, // pinyin in any case
      {"he1lo", kFullPinyin, false, false, {.commits = 1}},
      {"xi'an", kFullPinyin, false, false, {.commits = 1}},
      {"nihao", kFullPinyin, true, true, {.en_words = 1, .commits = 1}},
      {"vsgo", kFullPinyin, false, true, {.en_words = 1, .commits = 1}},
      {"vsgo", kXiaohe, false, false, {.commits = 1}},              // zhong'guo in xiaohe
      {"vsg", kXiaohe, false, true, {.en_words = 1, .commits = 1}}, // a lone key is no syllable
      {"vsgo", kXiaohe, true, true, {.en_words = 1, .commits = 1}},
  };
  for (const RawCommitCase& c : cases) {
    Fixture f;
    // Both settings come before the keys, as the same letters are judged differently under another
    // scheme or mode.
    f.engine.set_shuangpin_scheme(c.scheme);
    f.engine.english_mode = c.english_mode;
    f.type(c.keys);
    EXPECT_EQ(f.engine.commit_raw_text(), c.keys);
    const std::string call =
        c.english_mode ? "learner.record_english_mode_word(" : "learner.record_english_word(";
    // The prefix matches both learner calls, so comparing the full list also shows that the other
    // one was not made.
    EXPECT_EQ(calls_starting_with(f.log, "learner.record_english"),
              c.learned ? std::vector<std::string>{call + std::string(c.keys) + ")"}
                        : std::vector<std::string>{})
        << c.keys << " scheme " << int(c.scheme);
    EXPECT_THAT(f.usage->counts, ElementsAre(c.counts)) << c.keys;
  }
}

TEST(EditingKeysTest, CommitRawTextLogsCommitsAndResetsTheContext) {
  Fixture f;
  f.engine.commit_context.push_committed_word("你好", {"ni", "hao"}, false);
  f.play("ni3");
  // Moves the cursor off the end, so that a commit reaching only to the cursor would return ni and
  // fail.
  f.engine.composition.cursor_left(); // the whole text is committed all the same
  EXPECT_EQ(f.engine.commit_raw_text(), "ni3");

  ASSERT_THAT(f.event_names(), ElementsAre("commit"));
  const auto& event = std::get<CommitEvent>(f.input_log->events[0]);
  EXPECT_EQ(event.keys, "ni3");
  EXPECT_EQ(event.text, "ni3");
  EXPECT_EQ(event.source, CommitSource::Raw);
  EXPECT_TRUE(f.engine.composition.empty());
  EXPECT_EQ(f.engine.composition.cursor(), 0u);
  EXPECT_TRUE(f.engine.last_char_digit);
  EXPECT_EQ(f.engine.history.text(), "ni3");
  // Raw text is not a word the next one can follow, so the context goes back to its initial state,
  // without 你好.
  EXPECT_EQ(f.engine.commit_context, CommitContext{});
  ASSERT_EQ(f.engine.commit_records.size(), 1u);
  // Erased whole, the raw text gives back the context it reset, and its counts.
  CommitRecord expected =
      CommitRecord::plain("ni3", {.previous = CommittedWord{"你好", {"ni", "hao"}}});
  // ni3 contains a digit and is no English word, so the commit itself is all there is to take
  // back.
  expected.tally.usage = UsageCounts{.commits = 1};
  EXPECT_EQ(f.engine.commit_records[0], expected);
}

TEST(EditingKeysTest, CommitRawTextWithoutKeysCommitsAndLogsNothing) {
  Fixture f;
  f.engine.commit_context.push_committed_word("你好", {"ni", "hao"}, true);
  f.engine.set_surrounding_text("前文");
  EXPECT_EQ(f.engine.commit_raw_text(), "");
  EXPECT_THAT(f.event_names(), IsEmpty());
  EXPECT_THAT(f.usage->counts, IsEmpty());
  // Even with nothing to commit, Enter ends the context and forgets the text around the caret.
  EXPECT_EQ(f.engine.commit_context.previous, std::nullopt);
  EXPECT_EQ(f.engine.surrounding_text, std::nullopt);
  EXPECT_EQ(f.engine.commit_count, 0u);
}

TEST(EditingKeysTest, CommitRawTextInAPrivateFieldLearnsNothingButCounts) {
  Fixture f;
  // Set directly on the engine, unlike the private mode switch; learning stops, but usage is
  // counted as before.
  f.engine.no_learning = true;
  f.play("ok");
  f.engine.commit_raw_text();
  EXPECT_THAT(calls_starting_with(f.log, "learner.record"), IsEmpty());
  EXPECT_THAT(f.usage->counts, ElementsAre(UsageCounts{.en_words = 1, .commits = 1}));
}

TEST(EditingKeysTest, PassthroughCharactersAreLoggedInBatchesOf200) {
  Fixture f;
  f.engine.commit_context.push_committed_word("你好", {"ni", "hao"}, false);
  // Stops one short of the batch size. The index runs from 0 to 198, so the last character is an
  // a, which the ends_with check relies on.
  for (int i = 0; i < 199; ++i) {
    f.engine.record_passthrough_char(i % 2 == 0 ? U'a' : U'好');
  }
  EXPECT_THAT(f.event_names(), IsEmpty());
  EXPECT_EQ(f.engine.commit_context.previous, std::nullopt);
  // Each passthrough character makes a record, but only the latest kMaxCommitRecords are kept,
  // while the history still holds all 199.
  EXPECT_EQ(f.engine.commit_records.size(), kMaxCommitRecords);
  EXPECT_EQ(f.engine.history.size(), 199u);

  // The 200th character fills the batch: it is logged together with the others and the buffer
  // starts over.
  f.engine.record_passthrough_char('7');
  ASSERT_THAT(f.event_names(), ElementsAre("passthrough"));
  const std::string& text = std::get<PassthroughEvent>(f.input_log->events[0]).text;
  EXPECT_TRUE(text.ends_with("a7"));
  // The limit counts characters, not bytes. This text has 100 a, 99 好 of three bytes each and a 7,
  // which makes 398 bytes.
  EXPECT_EQ(base::count_code_points(text), 200u);
  EXPECT_TRUE(f.engine.passthrough_text.empty());
  EXPECT_TRUE(f.engine.last_char_digit);
  EXPECT_EQ(f.engine.commit_records.back(), CommitRecord::plain("7"));
}

struct PunctuationCase {
  char32_t key;
  std::string_view text;
};

TEST(EditingKeysTest, FullWidthPunctuationTable) {
  // Two keys give two characters each: ^ becomes …… and _ becomes ——. The quotes appear in their
  // opening form because each row has a new engine.
  const PunctuationCase cases[] = {
      {'!', "！"}, {'$', "￥"}, {'(', "（"}, {')', "）"}, {',', "，"}, {'.', "。"}, {':', "："},
      {'~', "～"}, {';', "；"}, {'<', "《"}, {'>', "》"}, {'?', "？"}, {'[', "【"}, {'\\', "、"},
      {']', "】"}, {'^', "……"}, {'_', "——"}, {'"', "“"},  {'\'', "‘"},
  };
  for (const PunctuationCase& c : cases) {
    Fixture f;
    f.engine.commit_context.push_committed_word("你好", {"ni", "hao"}, false);
    EXPECT_EQ(f.engine.to_full_width_punctuation(c.key), c.text) << int(c.key);
    EXPECT_EQ(f.engine.history.text(), c.text);
    EXPECT_EQ(f.engine.passthrough_text, c.text);
    // The mark is recorded along with the context it interrupted, 你好, while the live context
    // checked next has already lost it.
    EXPECT_EQ(f.engine.commit_records.back(),
              CommitRecord::plain(std::string(c.text),
                                  {.previous = CommittedWord{"你好", {"ni", "hao"}}}));
    EXPECT_EQ(f.engine.commit_context.previous, std::nullopt);
  }
}

TEST(EditingKeysTest, PairedQuotesAlternate) {
  Fixture f;
  EXPECT_EQ(f.engine.to_full_width_punctuation('"'), "“");
  EXPECT_EQ(f.engine.to_full_width_punctuation('"'), "”");
  EXPECT_EQ(f.engine.to_full_width_punctuation('"'), "“");
  EXPECT_EQ(f.engine.to_full_width_punctuation('\''), "‘");
  EXPECT_EQ(f.engine.to_full_width_punctuation('\''), "’");
  // Three presses leave the double quote open and two leave the single quote closed, so each kind
  // keeps its own state.
  EXPECT_TRUE(f.engine.double_quote_open);
  EXPECT_FALSE(f.engine.single_quote_open);
}

TEST(EditingKeysTest, PointAfterADigitStaysAscii) {
  Fixture f;
  f.engine.record_passthrough_char('3');
  // No value means that the key is not converted. After a digit this keeps a number such as 3.5 in
  // ASCII.
  EXPECT_EQ(f.engine.to_full_width_punctuation('.'), std::nullopt);
  // The 3 had left a record of its own; the unconverted key clears it.
  EXPECT_THAT(f.engine.commit_records, IsEmpty());

  f.engine.record_passthrough_char('a');
  EXPECT_EQ(f.engine.to_full_width_punctuation('.'), "。");

  // Any punctuation key clears the digit flag, so 3,. gives a full-width point.
  f.engine.record_passthrough_char('3');
  EXPECT_EQ(f.engine.to_full_width_punctuation(','), "，");
  EXPECT_EQ(f.engine.to_full_width_punctuation('.'), "。");
}

TEST(EditingKeysTest, UnmappedKeysPassAndEndTheCommitRun) {
  Fixture f;
  f.engine.record_passthrough_char('a');
  f.engine.commit_context.push_committed_word("你好", {"ni", "hao"}, false);
  // Besides ASCII signs without a mapping, the list has a letter, a digit and a mark that is
  // already full width. None is converted.
  for (char32_t key : {U'@', U'#', U'%', U'&', U'*', U'-', U'+', U'=', U'/', U'|', U'`', U'{', U'}',
                       U'a', U'1', U'。'}) {
    EXPECT_EQ(f.engine.to_full_width_punctuation(key), std::nullopt) << int(key);
  }
  // The record of a is dropped and the previous word forgotten, yet the history keeps a: an
  // unmapped key ends the run without adding any text.
  EXPECT_THAT(f.engine.commit_records, IsEmpty());
  EXPECT_EQ(f.engine.commit_context.previous, std::nullopt);
  EXPECT_EQ(f.engine.history.text(), "a");
}

TEST(EditingKeysTest, FinishCompositionSessionFlushesAndMarksTheBreak) {
  Fixture f;
  f.engine.set_app_name("notepad.exe");
  f.engine.record_passthrough_char('x');
  f.play("ok\n");
  f.engine.record_passthrough_char('y');
  f.engine.commit_context.push_committed_word("你好", {"ni", "hao"}, false);
  f.engine.finish_composition_session();

  // The x is written out before the commit of ok and the y before the break, so the log follows
  // the order of typing though passthrough text is buffered.
  EXPECT_THAT(f.event_names(), ElementsAre("passthrough", "commit", "passthrough", "break"));
  EXPECT_EQ(std::get<PassthroughEvent>(f.input_log->events[2]).text, "y");
  EXPECT_EQ(std::get<BreakEvent>(f.input_log->events[3]).app, "notepad.exe");
  EXPECT_THAT(f.engine.commit_records, IsEmpty());
  EXPECT_EQ(f.engine.commit_context.previous, std::nullopt);
  // Cleared by the first call, so a second one in a row finds nothing to close and the log stays
  // at 4 events.
  EXPECT_FALSE(f.engine.session_committed);

  // Nothing committed since: no second break.
  f.engine.finish_composition_session();
  EXPECT_EQ(f.input_log->events.size(), 4u);
}

TEST(EditingKeysTest, BreakWithoutAnApplicationNameLeavesItOut) {
  Fixture f;
  f.play("ok\n");
  f.engine.finish_composition_session();
  ASSERT_THAT(f.event_names(), ElementsAre("commit", "break"));
  // Left without a value, not set to an empty name, so the two cases can be told apart.
  EXPECT_EQ(std::get<BreakEvent>(f.input_log->events[1]).app, std::nullopt);
}

// The four flags are separate questions about the same text and can hold together: a lone ?
// satisfies three of them.
struct ModeCase {
  std::uint8_t scheme;
  std::string_view text;
  bool question;
  bool expression;
  bool codepoint;
  bool lone_question_mark;
};

TEST(EditingKeysTest, ModeTests) {
  const ModeCase cases[] = {
      {kFullPinyin, "", false, false, false, false},
      {kFullPinyin, "u", true, false, true, false},
      {kXiaohe, "u", false, false, false, false},
      {kXiaohe, "?", true, false, true, true},
      {kFullPinyin, "?", true, false, true, true},
      {kFullPinyin, "?+", true, false, true, false},
      {kFullPinyin, "u4e00", true, false, true, false},
      {kFullPinyin, "u+1F600", true, false, true, false},
      {kFullPinyin, "u1234567", true, false, false, false},
      {kFullPinyin, "u12345g", true, false, false, false},
      {kFullPinyin, "?g", true, false, false, false},
      {kFullPinyin, "u++1", true, false, false, false},
      {kXiaohe, "?4e00", true, false, true, false},
      {kXiaohe, "u4e00", false, false, false, false},
      {kFullPinyin, "vabc", false, true, false, false},
      {kXiaohe, "vabc", false, false, false, false},
      {kFullPinyin, "nihao", false, false, false, false},
  };
  for (const ModeCase& c : cases) {
    Fixture f;
    f.engine.set_shuangpin_scheme(c.scheme);
    f.play(c.text);
    EXPECT_EQ(f.engine.in_question_mode(), c.question) << c.text << " " << int(c.scheme);
    EXPECT_EQ(f.engine.in_expression_mode(), c.expression) << c.text;
    EXPECT_EQ(f.engine.in_codepoint_entry(), c.codepoint) << c.text;
    EXPECT_EQ(f.engine.is_lone_question_mark(), c.lone_question_mark) << c.text;
  }
}

TEST(EditingKeysTest, ModeTestsFollowThePrefixKeys) {
  Fixture f;
  // The first key is for expressions and the second for questions. Giving u the other role shows
  // that the tests follow the setting and not fixed letters.
  f.engine.set_prefix_keys('u', 'i');
  f.play("i4e00");
  EXPECT_TRUE(f.engine.in_question_mode());
  EXPECT_TRUE(f.engine.in_codepoint_entry());
  f.engine.clear_composition();
  f.play("uabc");
  EXPECT_FALSE(f.engine.in_question_mode());
  EXPECT_TRUE(f.engine.in_expression_mode());
}

// completes tells whether a semicolon typed now would be the second key of a syllable.
struct SemicolonCase {
  std::uint8_t scheme;
  std::string_view script;
  bool completes;
};

TEST(EditingKeysTest, SemicolonCompletesALoneKeyInTheLayoutsThatTypeFinalsWithIt) {
  // Keys pair up from the left, so d and dad end in a key waiting for its partner, while da is
  // complete. Only what stands before the cursor counts: in da< that is d alone. The ? of question
  // mode is not part of a pair, and after an apostrophe or a digit no key is waiting.
  const SemicolonCase cases[] = {
      {kMicrosoft, "d", true},   {kMicrosoft, "da", false}, {kSogou, "d", true},
      {kSogou, "?d", true},      {kSogou, "dad", true},     {kMicrosoft, "", false},
      {kXiaohe, "d", false},     {kFullPinyin, "d", false}, {kMicrosoft, "da<", true},
      {kMicrosoft, "d'", false}, {kMicrosoft, "d3", false},
  };
  for (const SemicolonCase& c : cases) {
    Fixture f;
    f.engine.set_shuangpin_scheme(c.scheme);
    f.play(c.script);
    EXPECT_EQ(f.engine.semicolon_completes_key(), c.completes)
        << c.script << " scheme " << int(c.scheme);
  }
}

} // namespace
} // namespace kestrune::core
