// The engine's input-log gate and commit events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
using testing::RecordingVocabularyTracker;

// Runs a real engine against recording sinks. The member order matters: log and input_log must be
// initialised before engine, because make() runs as engine's initialiser, reads log and stores the
// sink's address in input_log. Were input_log declared after engine, its own nullptr initialiser
// would then wipe that address. The clock comes first since the engine is built on it and sees its
// later advances.
struct EventsFixture {
  base::FakeClock clock;
  CallLog log = make_call_log();
  RecordingInputLog* input_log = nullptr;
  Engine engine = make();

  Engine make() {
    auto sink = std::make_unique<RecordingInputLog>(log);
    // The address is taken before the sink is moved into the engine, which owns it from then on;
    // input_log is just a view into it.
    input_log = sink.get();
    return new_engine(dictionary::Dictionary{}, clock)
        .with_input_log(std::move(sink))
        .with_vocabulary_tracker(std::make_unique<RecordingVocabularyTracker>(log));
  }

  void type(std::string_view keys) {
    for (char key : keys) {
      // The cast keeps a byte above 127 from turning negative where plain char is signed.
      engine.type_letter(static_cast<unsigned char>(key));
    }
  }

  // Both at() and std::get throw, so a missing event or one of another kind ends the test instead
  // of being misread. The reference points into the recorded list, so the tests finish with it
  // before logging another event.
  const CommitEvent& commit(std::size_t i) const {
    return std::get<CommitEvent>(input_log->events.at(i));
  }
};

// Text number i is "t" plus i, so a text names its own position and the expected index can be read
// off it.
QuerySnapshot snapshot_of(std::size_t texts) {
  QuerySnapshot snapshot{.scope = "nihao", .pinyin = "ni'hao", .corrected = true, .rescored = true};
  for (std::size_t i = 0; i < texts; ++i) {
    snapshot.texts.push_back("t" + std::to_string(i));
  }
  return snapshot;
}

TEST(InputEventsTest, PushInputEventDropsEventsWhileLoggingIsOff) {
  EventsFixture f;
  f.engine.push_input_event(PassthroughEvent{"a"});
  f.engine.no_logging = true;
  // The event pushed while logging is off is discarded, not postponed: "b" does not turn up after
  // logging comes back on.
  f.engine.push_input_event(PassthroughEvent{"b"});
  f.engine.no_logging = false;
  f.engine.push_input_event(BreakEvent{});
  EXPECT_THAT(f.input_log->events,
              ElementsAre(InputEvent{PassthroughEvent{"a"}}, InputEvent{BreakEvent{}}));
}

TEST(InputEventsTest, CommitWithoutAQuerySnapshot) {
  EventsFixture f;
  EXPECT_EQ(f.engine.log_commit_event("ok", "ok", CommitSource::Raw), 1u);
  const CommitEvent& event = f.commit(0);
  // Comparing the whole event also checks that the fields a query would fill keep their defaults.
  // The ids start at 1 and rise by one with each commit.
  EXPECT_EQ(event, (CommitEvent{.id = 1, .keys = "ok", .text = "ok", .source = CommitSource::Raw}));
  EXPECT_TRUE(f.engine.session_committed);
  EXPECT_EQ(f.engine.log_commit_event("a", "啊", CommitSource::Word), 2u);
}

TEST(InputEventsTest, CommitReportsTheLatestQuery) {
  EventsFixture f;
  *f.engine.last_query.borrow() = snapshot_of(32);
  f.engine.set_shuangpin_scheme(0);
  f.engine.set_app_name("notepad.exe");
  f.engine.english_mode = true;
  f.engine.page_flips = 3;

  f.engine.log_commit_event("nihao", "t11", CommitSource::Word);
  const CommitEvent& event = f.commit(0);
  EXPECT_EQ(event.scope, "nihao");
  EXPECT_EQ(event.pinyin, "ni'hao");
  EXPECT_TRUE(event.corrected);
  EXPECT_TRUE(event.rescored);
  EXPECT_EQ(event.index, 11u); // found among all 32 texts, although the top lists only 9
  EXPECT_THAT(event.top, ElementsAre("t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8"));
  EXPECT_EQ(event.scheme, "xiaohe");
  EXPECT_TRUE(event.english);
  EXPECT_EQ(event.app, "notepad.exe");
  EXPECT_EQ(event.pages, 3u);
  // The count of page flips belongs to one commit: it is reported as 3 and then starts again from
  // zero.
  EXPECT_EQ(f.engine.page_flips, 0u);

  f.engine.log_commit_event("nihao", "你好", CommitSource::Word);
  // 你好 is not among t0 to t31, so the index stays empty rather than naming some position.
  EXPECT_EQ(f.commit(1).index, std::nullopt);
}

TEST(InputEventsTest, CommitIndexLooksAtTheFirst32TextsOnly) {
  EventsFixture f;
  *f.engine.last_query.borrow() = snapshot_of(40);
  // With 40 texts, t31 sits at the last position searched; t32 is in the list as well but one
  // place beyond the limit, so it has no index.
  f.engine.log_commit_event("x", "t31", CommitSource::Word);
  f.engine.log_commit_event("x", "t32", CommitSource::Word);
  EXPECT_EQ(f.commit(0).index, 31u);
  EXPECT_EQ(f.commit(1).index, std::nullopt);

  *f.engine.last_query.borrow() = snapshot_of(4);
  f.engine.log_commit_event("x", "t3", CommitSource::Word);
  // With fewer than nine texts the top list is simply shorter.
  EXPECT_THAT(f.commit(2).top, ElementsAre("t0", "t1", "t2", "t3"));
}

TEST(InputEventsTest, SchemeNames) {
  const std::pair<std::uint8_t, std::string_view> names[] = {
      {0, "xiaohe"}, {1, "ziranma"}, {2, "microsoft"}, {3, "sogou"}, {4, ""}};
  for (const auto& [scheme, name] : names) {
    // Number 4 belongs to no scheme and gives an empty name instead of an error.
    EXPECT_EQ(scheme_event_name(scheme), name);
  }
}

TEST(InputEventsTest, MillisecondsSinceTheFirstLetter) {
  EventsFixture f;
  f.type("ni");
  // 1,234,999 microseconds are 1234.999 ms. The event holds 1234, so the fraction is cut off;
  // rounding would give 1235.
  f.clock.advance(std::chrono::microseconds(1'234'999));
  f.engine.log_commit_event("ni", "你", CommitSource::Word);
  EXPECT_EQ(f.commit(0).ms, 1234u);

  // Without a start time there is nothing to measure from, and the event says 0.
  f.engine.typing_started.reset();
  f.engine.log_commit_event("ni", "你", CommitSource::Word);
  EXPECT_EQ(f.commit(1).ms, 0u);
}

TEST(InputEventsTest, RetypeFollowsTheCommitWhenBackspacedKeysChanged) {
  EventsFixture f;
  f.type("nihao");
  // The first backspace saves "nihao" and the second must not overwrite it with "niha". The keys
  // then go from "nih" to "nihma", and the retype event names the commit through its id.
  f.engine.backspace();
  f.engine.backspace();
  f.type("ma");
  const std::uint64_t id = f.engine.log_commit_event("nihma", "你好吗", CommitSource::Sentence);
  ASSERT_EQ(f.input_log->events.size(), 2u);
  EXPECT_EQ(std::get<RetypeEvent>(f.input_log->events[1]),
            (RetypeEvent{.before = "nihao", .after = "nihma", .of = id}));
  EXPECT_EQ(f.engine.pre_backspace_text, std::nullopt);
}

TEST(InputEventsTest, NoRetypeWhenTheSameKeysWereTypedAgain) {
  EventsFixture f;
  f.type("nihao");
  f.engine.backspace();
  f.type("o");
  f.engine.log_commit_event("nihao", "你好", CommitSource::Word);
  EXPECT_EQ(f.input_log->events.size(), 1u);
  // The saved keys are cleared even when no retype is logged, so they cannot be compared with a
  // later commit.
  EXPECT_EQ(f.engine.pre_backspace_text, std::nullopt);
}

TEST(InputEventsTest, RetypeComparesWithTheKeysBeforeTheCursor) {
  EventsFixture f;
  f.type("nihao");
  f.engine.backspace();
  f.type("o");
  // The composition as a whole is "nihao" again, so comparing all of it would find no retype. With
  // the cursor before the "o", the keys compared are "niha".
  f.engine.composition.cursor_left(); // a partial selection would commit "niha"
  f.engine.log_commit_event("niha", "你哈", CommitSource::Word);
  ASSERT_EQ(f.input_log->events.size(), 2u);
  EXPECT_EQ(std::get<RetypeEvent>(f.input_log->events[1]).after, "niha");
}

TEST(InputEventsTest, PassthroughTextIsFlushedBeforeTheCommit) {
  EventsFixture f;
  f.engine.record_passthrough_char('x');
  f.engine.log_commit_event("ok", "ok", CommitSource::Raw);
  ASSERT_EQ(f.input_log->events.size(), 2u);
  // The buffered character was typed before the commit, so it has to come first for the log to
  // keep the typing order.
  EXPECT_EQ(f.input_log->events[0], InputEvent{PassthroughEvent{"x"}});
  EXPECT_TRUE(f.engine.passthrough_text.empty());
}

TEST(InputEventsTest, ShownGlossesAreRecordedAsSeenAndDrained) {
  EventsFixture f;
  f.engine.shown_glosses = {{Language::English, "hello"}, {Language::Japanese, "今日は"}};
  f.engine.log_commit_event("nihao", "你好", CommitSource::Word);
  EXPECT_THAT(
      calls_starting_with(f.log, "vocabulary."),
      ElementsAre("vocabulary.record_seen(en, hello)", "vocabulary.record_seen(ja, 今日は)"));
  // Emptying the list keeps a second commit from counting the same glosses as seen again.
  EXPECT_THAT(f.engine.shown_glosses, IsEmpty());
}

TEST(InputEventsTest, WithoutLoggingTheIdsPagesAndRoundsStillAdvance) {
  EventsFixture f;
  f.engine.no_logging = true;
  f.engine.shown_glosses = {{Language::English, "hello"}};
  f.engine.page_flips = 2;
  f.type("nihao");
  f.engine.backspace();
  // The commit still takes id 1 although no event is written. The per-commit state is reset too;
  // otherwise page flips or saved keys from the private commit would show up in the next logged
  // one.
  EXPECT_EQ(f.engine.log_commit_event("niha", "你哈", CommitSource::Word), 1u);
  EXPECT_THAT(f.input_log->events, IsEmpty());
  EXPECT_EQ(f.engine.page_flips, 0u);
  EXPECT_TRUE(f.engine.session_committed);
  EXPECT_EQ(f.engine.pre_backspace_text, std::nullopt);
  EXPECT_EQ(calls_starting_with(f.log, "vocabulary.record_seen").size(), 1u);

  // The ids of the log then skip the private commits.
  f.engine.no_logging = false;
  EXPECT_EQ(f.engine.log_commit_event("a", "啊", CommitSource::Word), 2u);
  EXPECT_EQ(f.commit(0).id, 2u);
}

} // namespace
} // namespace kestrune::core
