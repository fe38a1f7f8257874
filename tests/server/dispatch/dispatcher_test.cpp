/*
 * Drives the server's dispatcher with client messages and checks four things: the reply, the
 * dispatcher's public state, the calls recorded by the harness log, and the captured log events. A
 * typical test builds a harness, types keys to make a session current and start a composition,
 * sends the request under test through dispatch_client_message, and then looks at what moved.
 * Order matters in the set-up: a caret rectangle counts only after its session is composing, and
 * recorded calls are cleared just before the step being measured. Timing tests advance the harness
 * clock by hand, so limits can be hit to the millisecond.
 */
#include "apps/server/dispatch/dispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "apps/server/dispatch/status_bar.h"
#include "apps/server/dispatch/tick.h"
#include "kestrune/base/log.h"
#include "kestrune/core/engine/components/gloss_fallback.h"
#include "kestrune/core/engine/components/predictor.h"
#include "tests/server/support/dispatcher_fixture.h"

namespace kestrune::server {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using testing::DispatcherHarness;
using testing::key_message;
using testing::make_dispatcher;
using ::testing::Not;
using testing::open_session;
using testing::type_keys;

constexpr SessionId kOne{1};
constexpr SessionId kTwo{2};
// Log target expected on the events that message handling emits. Tests compare it exactly, so
// moving those events to another target makes them fail.
constexpr std::string_view kMessageTarget = "kestrune_windows_server::dispatch::message";

// Wraps one request struct as a client message, so that a test can write
// message(request::Poll{...}) inline. Keys and session openings have their own helpers,
// key_message and open_session.
ClientMessage message(ClientMessage::Kind kind) {
  return ClientMessage{std::move(kind)};
}

// Counts saves by one recorded call name, so a save that happens twice shows up as 2. A fresh
// harness is expected to start at 0, and the timing tests compare running totals instead of
// clearing the log.
std::size_t saves(const DispatcherHarness& h) {
  return h.log->count("usage.save");
}

// A cloud predictor that reports itself on and hands out the results a test queues.
class QueuedPredictor final : public core::Predictor {
public:
  // The queue is shared, not owned alone: the engine takes ownership of the predictor, and the
  // test keeps its own pointer so that it can push a result later.
  explicit QueuedPredictor(std::shared_ptr<std::deque<core::PredictResult>> results)
      : results_(std::move(results)) {}
  core::PredictSettings settings() const override { return {}; }
  // Requests are dropped on purpose, since results come solely from what the test puts in the
  // queue.
  void request(core::PredictRequest) override {}
  std::optional<core::PredictResult> take_result() override {
    // An empty queue means that no result is ready. The check must come before front() and
    // pop_front(), which are undefined on an empty deque.
    if (results_->empty()) {
      return std::nullopt;
    }
    core::PredictResult result = std::move(results_->front());
    results_->pop_front();
    return result;
  }
  // Reporting itself on is what lets the engine treat the cloud as available; the test that hides
  // a pending translation relies on this to see the generation move.
  bool is_enabled() const override { return true; }

private:
  std::shared_ptr<std::deque<core::PredictResult>> results_;
};

// A gloss worker that has finished the glosses a test hands it.
class FinishedGlossFallback final : public core::GlossFallback {
public:
  explicit FinishedGlossFallback(std::vector<core::GlossResult> results)
      : results_(std::move(results)) {}
  bool is_enabled() const override { return true; }
  void request(core::Language, std::string_view) override {}
  // Exchanging with an empty vector hands the glosses out once. A second call returns nothing,
  // which lets a test poll twice and expect a single report.
  std::vector<core::GlossResult> take_results() override { return std::exchange(results_, {}); }

private:
  std::vector<core::GlossResult> results_;
};

// The clock is moved to 5 s first so that last_save can be told apart from a zero default: a new
// dispatcher counts its save interval from its own creation. A page size of 0 is raised to 1.
TEST(DispatcherTest, NewDispatcherStartsIdle) {
  base::FakeClock clock;
  clock.advance(5s);
  Dispatcher dispatcher = new_dispatcher(core::new_engine(dictionary::Dictionary{}, clock),
                                         CandidateStyle{.page_size = 0}, clock);

  EXPECT_EQ(dispatcher.style.page_size, 1u);
  EXPECT_EQ(dispatcher.last_save, clock.monotonic());
  EXPECT_EQ(dispatcher.status_mode, 2);
  EXPECT_FALSE(dispatcher.current_session || dispatcher.mode_sync || dispatcher.caret);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(dispatcher.composed));
  EXPECT_FALSE(dispatcher.composing());
}

// Five kinds are answered, the other eight never.
TEST(DispatcherTest, OnlyFiveRequestKindsAreAnswered) {
  struct Case {
    ClientMessage request;
    std::optional<std::string_view> reply_kind;
  };
  // Thirteen kinds, one case each. Key and Selection share the KeyResult reply, so the five
  // answered kinds produce four reply names.
  const std::vector<Case> cases = {
      {open_session(kOne, "notepad.exe"), std::nullopt},
      {key_message(kOne, U'n'), "KeyResult"},
      {message(request::Commit{.session = kOne}), "Committed"},
      {message(request::Poll{.session = kOne}), "Update"},
      {message(request::Surrounding{.session = kOne, .text = "前文"}), std::nullopt},
      {message(request::Privacy{.session = kOne, .is_private = true}), std::nullopt},
      {message(request::Selection{.session = kOne, .request = 1, .text = "word"}), "KeyResult"},
      {message(request::PositionCandidates{.session = kOne, .rect = {1, 2, 3, 4}}), std::nullopt},
      {message(request::HideCandidates{.session = kOne}), std::nullopt},
      {message(request::ModeChanged{.session = kOne, .english = true}), std::nullopt},
      {message(request::SyncMode{.session = kOne}), "ModeSync"},
      {message(request::ImeSwitched{.session = kOne}), std::nullopt},
      {message(request::CloseSession{.session = kOne}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.request.kind_name()));
    // A new harness for each case keeps one request, such as the opening or the close, from
    // changing what the next one finds.
    DispatcherHarness h = make_dispatcher();
    const std::optional<ServerMessage> reply = dispatch_client_message(h.dispatcher, c.request);
    // Asserting here ends the test before a missing expected name could be dereferenced below.
    ASSERT_EQ(reply.has_value(), c.reply_kind.has_value());
    if (reply) {
      EXPECT_EQ(reply->kind_name(), *c.reply_kind);
      // A reply carries the session of its request, even though no session was made current
      // beforehand.
      EXPECT_EQ(reply->session(), kOne);
    }
  }
}

TEST(DispatcherTest, OtherProtocolVersionWarnsAndIsServed) {
  // Version 3 differs from the server's 4 and must warn; version 4 is the matching case and must
  // stay silent. Everything after the warning check is the same for both, which is how the test
  // shows that an older client gets the same service.
  for (const std::uint32_t protocol : {3u, 4u}) {
    SCOPED_TRACE(protocol);
    base::ScopedLogCapture logs;
    DispatcherHarness h = make_dispatcher();

    dispatch_client_message(h.dispatcher, open_session(kOne, "word.exe", protocol));

    const auto warnings =
        logs->with_message("DLL 与 Server 的协议版本不同（应用还没重启、用着旧 DLL？），照常服务");
    if (protocol == kProtocolVersion) {
      EXPECT_TRUE(warnings.empty());
    } else {
      // Exactly one warning per opening. The fields are compared as text, so both version numbers
      // appear as "3" and "4", and the session in its debug form.
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].level, base::LogLevel::Warn);
      EXPECT_EQ(warnings[0].target, kMessageTarget);
      EXPECT_EQ(*warnings[0].field("session"), "SessionId(1)");
      EXPECT_EQ(*warnings[0].field("app"), "word.exe");
      EXPECT_EQ(*warnings[0].field("dll"), "3");
      EXPECT_EQ(*warnings[0].field("server"), "4");
    }
    ASSERT_EQ(logs->with_message("会话打开").size(), 1u);
    // The opening event reports the client's version and not the server's, so it reads "3" in the
    // first pass.
    EXPECT_EQ(*logs->with_message("会话打开")[0].field("protocol"), std::to_string(protocol));
    EXPECT_EQ(h.dispatcher.sessions.at(kOne), (SessionRecord{.app = "word.exe"}));

    const auto reply = dispatch_client_message(h.dispatcher, key_message(kOne, U'n'));
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::get<ServerMessage::KeyResult>(reply->kind).outcome, KeyOutcome::Consumed);
    EXPECT_EQ(h.dispatcher.engine.composition.text(), "n");
  }
}

// Session 1 has typed "ni" and shown its window when session 2 sends a key. The old composition
// must end before the new key is handled: the text becomes "h" and not "nih", and the engine
// switches to the name and privacy flag recorded for session 2.
TEST(DispatcherTest, KeyOfAnotherSessionEndsTheCompositionAndTakesItsRecord) {
  DispatcherHarness h = make_dispatcher();
  Dispatcher& d = h.dispatcher;
  dispatch_client_message(d, open_session(kOne, "one.exe"));
  dispatch_client_message(d, open_session(kTwo, "two.exe"));
  dispatch_client_message(d, message(request::Privacy{.session = kTwo, .is_private = true}));
  type_keys(d, kOne, "ni");
  dispatch_client_message(
      d, message(request::PositionCandidates{.session = kOne, .rect = {1, 2, 3, 4}}));
  // These two hold before the switch although session 2 is already marked private, which shows
  // that its flag was stored without touching the engine.
  ASSERT_EQ(d.engine.app_name, "one.exe");
  ASSERT_FALSE(d.engine.private_mode);
  // Clears calls made while setting up, so that the hide found below comes from the switch itself.
  h.log->calls.clear();

  dispatch_client_message(d, key_message(kTwo, U'h'));

  EXPECT_THAT(h.log->calls, Contains("candidate.hide"));
  EXPECT_EQ(d.current_session, kTwo);
  EXPECT_EQ(d.engine.composition.text(), "h");
  EXPECT_EQ(d.engine.app_name, "two.exe");
  EXPECT_TRUE(d.engine.private_mode);

  // A session that never opened works, with no name and not private.
  dispatch_client_message(d, key_message(SessionId{9}, U'h'));
  EXPECT_EQ(d.current_session, SessionId{9});
  EXPECT_EQ(d.engine.app_name, std::nullopt);
  // The engine was private for session 2 a moment ago, so false here means the flag was reset for
  // a session without a record and not left over. Typing alone does not create a record either.
  EXPECT_FALSE(d.engine.private_mode);
  EXPECT_FALSE(d.sessions.contains(SessionId{9}));
}

// The reply carries the key handler's outcome and commit with the frame that went to the window.
TEST(DispatcherTest, KeyRepliesWithTheOutcomeAndTheFrameShown) {
  struct Case {
    std::string_view name;
    // Typed by session 1 before the key under test; empty means that the key arrives with no
    // composition.
    std::string_view typed_before;
    KeyEvent key;
    KeyOutcome outcome;
    std::optional<std::string> commit;
    bool composing_after;
  };
  const std::vector<Case> cases = {
      {"letter",
       "n",
       {.virtual_key = 'I', .character = U'i'},
       KeyOutcome::Consumed,
       std::nullopt,
       true},
      {"space commits the first candidate",
       "ni",
       {.virtual_key = 0x20, .character = U' '},
       KeyOutcome::Consumed,
       "你",
       false},
      {"ctrl passes through",
       "",
       {.virtual_key = 'C', .character = U'c', .modifiers = {.ctrl = true}},
       KeyOutcome::Passthrough,
       std::nullopt,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DispatcherHarness h = make_dispatcher();
    Dispatcher& d = h.dispatcher;
    // Made current by hand because a case with nothing typed has no earlier key that would do it.
    d.current_session = kOne;
    type_keys(d, kOne, c.typed_before);
    // The window is placed only by a rectangle reported during a composition.
    dispatch_client_message(
        d, message(request::PositionCandidates{.session = kOne, .rect = {1, 2, 3, 4}}));
    // Drops the frame shown when the window was placed. What remains afterwards was drawn because
    // of the key, so the comparison with the reply cannot succeed on an old frame.
    h.log->shown.clear();

    const auto reply = dispatch_client_message(d, key_message(kOne, c.key));

    ASSERT_TRUE(reply);
    const auto& result = std::get<ServerMessage::KeyResult>(reply->kind);
    EXPECT_EQ(result.session, kOne);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.commit, c.commit);
    EXPECT_EQ(d.composing(), c.composing_after);
    // The preedit is empty exactly when the composition is over: "n" plus "i" leaves one, while a
    // space after "ni" commits 你 and leaves none.
    EXPECT_EQ(result.frame.preedit.empty(), !c.composing_after);
    if (c.composing_after) {
      ASSERT_FALSE(h.log->shown.empty());
      // The client and the candidate window must get the same frame, or the text in the
      // application and the list beside it would disagree.
      EXPECT_EQ(h.log->shown.back().first, result.frame);
      EXPECT_EQ(d.highlight, 0u);
    }
  }
}

// A notice lasts until the next key; it is set directly here and must be gone after one letter.
TEST(DispatcherTest, KeyClearsTheNotice) {
  DispatcherHarness h = make_dispatcher();
  h.dispatcher.notice = "云端不可用";
  dispatch_client_message(h.dispatcher, key_message(kOne, U'n'));
  EXPECT_EQ(h.dispatcher.notice, std::nullopt);
}

// Commit is sent when focus leaves, so it ends the composition even if another session asks. The
// typed text is returned only to the session that owns it: with "ni" typed by session 1, session 1
// gets "ni" and session 2 gets no text, though the composition is gone in both cases.
TEST(DispatcherTest, CommitEndsTheCompositionWhicheverSessionAsks) {
  struct Case {
    std::string_view name;
    std::string_view typed; // by session 1
    SessionId asking;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {"current, composing", "ni", kOne, "ni"},
      {"another session", "ni", kTwo, std::nullopt},
      {"current, nothing typed", "", kOne, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Captures from info level up, so finding no event with this message below proves that it is
    // logged lower.
    base::ScopedLogCapture logs(base::LogLevel::Info);
    DispatcherHarness h = make_dispatcher();
    if (!c.typed.empty()) {
      // Typing makes session 1 current as a side effect; the other branch sets it directly because
      // there is no key to do so.
      type_keys(h.dispatcher, kOne, c.typed);
    } else {
      h.dispatcher.current_session = kOne;
    }

    const auto reply =
        dispatch_client_message(h.dispatcher, message(request::Commit{.session = c.asking}));

    ASSERT_TRUE(reply);
    // The reply names the asking session, not the one that was composing.
    EXPECT_EQ(*reply,
              (ServerMessage{ServerMessage::Committed{.session = c.asking, .text = c.text}}));
    EXPECT_FALSE(h.dispatcher.composing());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(h.dispatcher.composed));
    // What was typed is logged at debug level only.
    EXPECT_TRUE(logs->with_message("焦点离开，结束组句").empty());
  }
}

TEST(DispatcherTest, PollShowsTheCurrentCompositionOnly) {
  DispatcherHarness h = make_dispatcher();
  Dispatcher& d = h.dispatcher;
  type_keys(d, kOne, "ni");
  dispatch_client_message(
      d, message(request::PositionCandidates{.session = kOne, .rect = {1, 2, 3, 4}}));

  const auto current = dispatch_client_message(d, message(request::Poll{.session = kOne}));
  const auto other = dispatch_client_message(d, message(request::Poll{.session = kTwo}));

  ASSERT_TRUE(current && other);
  // The composing session gets its preedit and candidates. The other one gets an empty frame, so
  // one application never receives text typed in another.
  const Frame& shown = std::get<ServerMessage::Update>(current->kind).frame;
  EXPECT_FALSE(shown.preedit.empty());
  EXPECT_FALSE(shown.candidates.items.empty());
  EXPECT_EQ(*other, (ServerMessage{ServerMessage::Update{.session = kTwo, .frame = Frame{}}}));
  // The other session's poll left the composition alone.
  EXPECT_EQ(d.engine.composition.text(), "ni");
  EXPECT_EQ(d.current_session, kOne);
}

// The count of glosses learned is worth an info line; the words themselves are not.
TEST(DispatcherTest, PollReportsGlossesLearnedFromTheCloud) {
  DispatcherHarness h = make_dispatcher();
  const core::Language language = h.dispatcher.engine.translator().language();
  // The fallback already holds two finished glosses, so the first poll can collect them without
  // any worker running.
  h.dispatcher.engine.set_gloss_fallback(std::make_unique<FinishedGlossFallback>(
      std::vector<core::GlossResult>{{.word = "你好", .translation = {.language = language}},
                                     {.word = "中国", .translation = {.language = language}}}));
  base::ScopedLogCapture logs(base::LogLevel::Info);

  dispatch_client_message(h.dispatcher, message(request::Poll{.session = kOne}));
  // The second poll finds the fallback empty and must not log again, which is why a single event
  // is expected below.
  dispatch_client_message(h.dispatcher, message(request::Poll{.session = kOne}));

  const auto events = logs->with_message("释义兜底写入个人释义表");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, kMessageTarget);
  EXPECT_EQ(events[0].level, base::LogLevel::Info);
  // The count is the sole field, so no gloss or word can slip into an info event unnoticed.
  ASSERT_EQ(events[0].fields.size(), 1u);
  EXPECT_EQ(*events[0].field("learned"), "2");
}

TEST(DispatcherTest, SurroundingTextReachesTheEngineOnlyWhileComposing) {
  struct Case {
    std::string_view name;
    std::string_view typed;
    SessionId sender;
    std::string text;
    std::optional<std::string> stored;
    bool timers_cleared; // no re-ranking worker: nothing is left waiting
  };
  const std::vector<Case> cases = {
      {"composing", "ni", kOne, "我说", "我说", true},
      {"empty text", "ni", kOne, "", std::nullopt, true},
      {"not composing", "", kOne, "我说", std::nullopt, false},
      {"another session", "ni", kTwo, "我说", std::nullopt, false},
  };
  // Text before the caret is stored when the sender is current and composing. Empty text clears
  // what is stored instead of storing an empty string, yet still counts as an answer and clears
  // the timers; an ignored message leaves both timers as they were.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::ScopedLogCapture logs;
    DispatcherHarness h = make_dispatcher();
    h.dispatcher.current_session = kOne;
    type_keys(h.dispatcher, kOne, c.typed);
    // Taken and assigned after typing, so the timers hold a known value whatever the keys did to
    // them.
    const MonotonicTime earlier = h.dispatcher.now();
    h.dispatcher.typing_since = earlier;
    h.dispatcher.rescore_wait_since = earlier;

    dispatch_client_message(h.dispatcher,
                            message(request::Surrounding{.session = c.sender, .text = c.text}));

    EXPECT_EQ(h.dispatcher.engine.surrounding_text, c.stored);
    const std::optional<MonotonicTime> timer =
        c.timers_cleared ? std::nullopt : std::optional(earlier);
    EXPECT_EQ(h.dispatcher.typing_since, timer);
    EXPECT_EQ(h.dispatcher.rescore_wait_since, timer);
    // The trace appears for ignored messages too. It gives the length in characters and not in
    // bytes: 我说 is 2 characters but 6 bytes in UTF-8. The text itself is not needed to check it.
    const auto traces = logs->with_message("收到光标前文");
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].level, base::LogLevel::Trace);
    EXPECT_EQ(*traces[0].field("chars"), c.text.empty() ? "0" : "2");
  }
}

TEST(DispatcherTest, PrivacyIsKeptForSessionsWithoutARecord) {
  DispatcherHarness h = make_dispatcher();
  Dispatcher& d = h.dispatcher;
  const SessionId password{5};
  // The key makes the session current without opening it, so the privacy message that follows has
  // to create the record itself, with no application name.
  dispatch_client_message(d, key_message(password, U'n'));

  dispatch_client_message(d, message(request::Privacy{.session = password, .is_private = true}));
  EXPECT_TRUE(d.engine.private_mode);
  EXPECT_EQ(d.sessions.at(password), (SessionRecord{.app = std::nullopt, .is_private = true}));

  // Away and back: the password field is still private.
  dispatch_client_message(d, key_message(kTwo, U'n'));
  // Session 2 has no record at this point and counts as not private, so leaving the password field
  // switches private mode off.
  EXPECT_FALSE(d.engine.private_mode);
  dispatch_client_message(d, key_message(password, U'n'));
  EXPECT_TRUE(d.engine.private_mode);

  // A session that is not current only has its flag recorded.
  dispatch_client_message(d, message(request::Privacy{.session = kTwo, .is_private = true}));
  // The flag for session 2 is stored for its next turn. The engine is private here because of the
  // password session, and the next message, which clears that session's flag, shows that the
  // stored one did not leak into the engine.
  EXPECT_TRUE(d.sessions.at(kTwo).is_private);
  EXPECT_TRUE(d.engine.private_mode);
  dispatch_client_message(d, message(request::Privacy{.session = password, .is_private = false}));
  EXPECT_FALSE(d.engine.private_mode);

  // Opening the session again starts a fresh record.
  dispatch_client_message(d, message(request::Privacy{.session = password, .is_private = true}));
  dispatch_client_message(d, open_session(password, "app.exe"));
  // Opening replaces the whole record and does not merge into it: the name is filled in, and the
  // privacy flag set just before falls back to false.
  EXPECT_EQ(d.sessions.at(password), (SessionRecord{.app = "app.exe", .is_private = false}));
}

// A rectangle from a session that is not current must neither move the caret nor show the window.
// The same rectangle from the composing session does both, and the window receives it unchanged.
TEST(DispatcherTest, PositionCandidatesFollowsTheCurrentSessionOnly) {
  DispatcherHarness h = make_dispatcher();
  Dispatcher& d = h.dispatcher;
  type_keys(d, kOne, "ni");
  const ScreenRect rect{10, 20, 30, 40};

  dispatch_client_message(d, message(request::PositionCandidates{.session = kTwo, .rect = rect}));
  EXPECT_EQ(d.caret, std::nullopt);
  EXPECT_EQ(h.log->count("candidate.show"), 0u);

  dispatch_client_message(d, message(request::PositionCandidates{.session = kOne, .rect = rect}));
  EXPECT_EQ(d.caret, rect);
  ASSERT_EQ(h.log->shown.size(), 1u);
  EXPECT_EQ(h.log->shown[0].second, rect);
}

TEST(DispatcherTest, HideCandidatesClosesTheWindowAndDropsAPendingTranslation) {
  // Runs with and without a cloud predictor, because the engine's generation moves only when there
  // is a predictor whose late answer must be made stale.
  for (const bool cloud_on : {true, false}) {
    SCOPED_TRACE(cloud_on);
    DispatcherHarness h = make_dispatcher();
    Dispatcher& d = h.dispatcher;
    auto results = std::make_shared<std::deque<core::PredictResult>>();
    if (cloud_on) {
      d.engine.set_predictor(std::make_unique<QueuedPredictor>(results));
    }
    d.current_session = kOne;
    d.selection_translation = SelectionPending{};
    d.caret = ScreenRect{1, 2, 3, 4};
    // Remembered before hiding, to serve both as the base for the expected step and as the
    // sequence of the late result.
    const std::uint64_t generation = d.engine.generation;

    // Another session's request changes nothing.
    dispatch_client_message(d, message(request::HideCandidates{.session = kTwo}));
    EXPECT_EQ(d.selection_translation, SelectionTranslation{SelectionPending{}});
    EXPECT_EQ(h.log->count("candidate.hide"), 0u);

    dispatch_client_message(d, message(request::HideCandidates{.session = kOne}));
    EXPECT_EQ(d.selection_translation, SelectionTranslation{});
    // With the cloud on, the generation goes up by exactly one; with it off there is no request to
    // outdate, so it stays the same.
    EXPECT_EQ(d.engine.generation, generation + (cloud_on ? 1 : 0));
    EXPECT_EQ(d.caret, std::nullopt);
    EXPECT_EQ(d.shown_view, std::nullopt);
    // One hide in total: the other session's request added none, and the owner's request hides
    // once.
    EXPECT_EQ(h.log->count("candidate.hide"), 1u);

    // The translation arriving late belongs to the old generation and shows nothing.
    results->push_back(core::PredictResult{.sequence = generation, .sentence = "translated"});
    dispatch_client_message(d, message(request::Poll{.session = kOne}));
    EXPECT_EQ(d.selection_translation, SelectionTranslation{});
    EXPECT_EQ(h.log->count("candidate.show"), 0u);
  }
}

TEST(DispatcherTest, SyncModeFetchesAStatusBarClickOnce) {
  DispatcherHarness h = make_dispatcher();
  Dispatcher& d = h.dispatcher;
  // Sends one SyncMode and returns the optional mode from the reply: true for English, false for
  // Chinese, and no value when there is nothing new to apply.
  const auto sync = [&d] {
    const auto reply = dispatch_client_message(d, message(request::SyncMode{.session = kOne}));
    return std::get<ServerMessage::ModeSync>(reply.value().kind).english;
  };
  dispatch_client_message(d, message(request::ModeChanged{.session = kOne, .english = false}));
  // A mode reported by the client is not sent back to it; only a change made on the server side
  // needs fetching.
  EXPECT_EQ(sync(), std::nullopt);

  handle_status_bar_event(d, UiEvent{UiEvent::ToggleMode{}});

  EXPECT_EQ(sync(), true);
  // The first sync consumed the click. If it stayed pending, later syncs would keep forcing the
  // mode and undo what the user switches in the application.
  EXPECT_EQ(sync(), std::nullopt);
}

TEST(DispatcherTest, ModeChangedAndImeSwitchedDriveTheStatusBar) {
  DispatcherHarness h =
      make_dispatcher(testing::kFixtureDictionary, CandidateStyle{.status_bar_enabled = true});
  Dispatcher& d = h.dispatcher;
  type_keys(d, kOne, "ni");

  // The sender is not the composing session, yet the status bar follows it: the bar mirrors the
  // reported mode whichever session sends it. English is mode 1.
  dispatch_client_message(d, message(request::ModeChanged{.session = kTwo, .english = true}));
  EXPECT_EQ(d.status_mode, 1);
  ASSERT_EQ(h.log->views.size(), 1u);
  EXPECT_EQ(h.log->views[0].mode, 1);

  dispatch_client_message(d, message(request::ImeSwitched{.session = kOne}));
  // Leaving for another input method sets the mode back to 2, the value a new dispatcher starts
  // with, and hides the bar last.
  EXPECT_EQ(d.status_mode, 2);
  EXPECT_EQ(h.log->calls.back(), "status.hide");

  // The composition waits for the user to come back.
  EXPECT_EQ(d.engine.composition.text(), "ni");
  dispatch_client_message(d, key_message(kOne, U'h'));
  // The key extends the kept text from "ni" to "nih", so switching away neither ended the
  // composition nor changed the current session.
  EXPECT_EQ(d.engine.composition.text(), "nih");
}

TEST(DispatcherTest, OpenAndCloseOfTheCurrentSessionEndItsComposition) {
  // Opening a session again and closing it both drop its composition and leave no session current.
  // They differ in the record: opening keeps one, closing removes it.
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "CloseSession" : "OpenSession");
    DispatcherHarness h = make_dispatcher();
    Dispatcher& d = h.dispatcher;
    dispatch_client_message(d, open_session(kOne, "one.exe"));
    type_keys(d, kOne, "ni");

    if (close) {
      dispatch_client_message(d, message(request::CloseSession{.session = kOne}));
      EXPECT_FALSE(d.sessions.contains(kOne));
    } else {
      dispatch_client_message(d, open_session(kOne, "one.exe"));
      EXPECT_TRUE(d.sessions.contains(kOne));
    }
    EXPECT_EQ(d.current_session, std::nullopt);
    EXPECT_FALSE(d.composing());
  }
}

TEST(DispatcherTest, RequestsOfOtherSessionsLeaveTheCompositionAlone) {
  // Key and Commit from session 2 are left out because they do end the composition, as the tests
  // above require.
  const std::vector<ClientMessage> requests = {
      open_session(kTwo, "two.exe"),
      message(request::Poll{.session = kTwo}),
      message(request::Surrounding{.session = kTwo, .text = "前文"}),
      message(request::Privacy{.session = kTwo, .is_private = true}),
      message(request::PositionCandidates{.session = kTwo, .rect = {5, 6, 7, 8}}),
      message(request::HideCandidates{.session = kTwo}),
      message(request::CloseSession{.session = kTwo}),
  };
  for (const ClientMessage& request : requests) {
    SCOPED_TRACE(std::string(request.kind_name()));
    DispatcherHarness h = make_dispatcher();
    Dispatcher& d = h.dispatcher;
    type_keys(d, kOne, "ni");
    dispatch_client_message(
        d, message(request::PositionCandidates{.session = kOne, .rect = {1, 2, 3, 4}}));
    // Set-up has already shown the window once, so the counts below must start from zero.
    h.log->calls.clear();

    dispatch_client_message(d, request);

    EXPECT_EQ(d.current_session, kOne);
    EXPECT_EQ(d.engine.composition.text(), "ni");
    EXPECT_FALSE(d.engine.private_mode);
    EXPECT_EQ(d.caret, (ScreenRect{1, 2, 3, 4}));
    EXPECT_EQ(h.log->count("candidate.hide"), 0u);
    EXPECT_EQ(h.log->count("candidate.show"), 0u);
  }
}

// The debug events name the session in its debug form.
TEST(DispatcherTest, RequestsAreLoggedWithTheirFields) {
  struct Case {
    ClientMessage request;
    // Used to pick the event out of the capture, where other messages may be present; exactly one
    // must match.
    std::string_view message;
    base::LogLevel level;
    // Only the fields listed are compared, so a case can leave out those it does not care about.
    // An absent value is logged as "none".
    std::vector<std::pair<std::string, std::string>> fields;
  };
  const std::vector<Case> cases = {
      {open_session(SessionId{7}, std::nullopt),
       "会话打开",
       base::LogLevel::Debug,
       {{"session", "SessionId(7)"}, {"app", "none"}, {"protocol", "4"}}},
      {open_session(SessionId{7}, "qq.exe"),
       "会话打开",
       base::LogLevel::Debug,
       {{"session", "SessionId(7)"}, {"app", "qq.exe"}}},
      {message(request::Privacy{.session = SessionId{7}, .is_private = true}),
       "输入框私密状态",
       base::LogLevel::Debug,
       {{"session", "SessionId(7)"}, {"private", "true"}}},
      {message(request::ModeChanged{.session = SessionId{7}, .english = true}),
       "中英模式",
       base::LogLevel::Debug,
       {{"session", "SessionId(7)"}, {"english", "true"}}},
      {message(request::ImeSwitched{.session = SessionId{7}}),
       "切成了别的输入法",
       base::LogLevel::Debug,
       {{"session", "SessionId(7)"}}},
      {message(request::CloseSession{.session = SessionId{7}}),
       "会话关闭",
       base::LogLevel::Debug,
       {{"session", "SessionId(7)"}}},
      {message(request::Commit{.session = SessionId{7}}),
       "焦点离开，结束组句",
       base::LogLevel::Debug,
       {{"session", "SessionId(7)"}, {"text", "none"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.message));
    DispatcherHarness h = make_dispatcher();
    base::ScopedLogCapture logs;

    dispatch_client_message(h.dispatcher, c.request);

    const auto events = logs->with_message(c.message);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, c.level);
    EXPECT_EQ(events[0].target, kMessageTarget);
    for (const auto& [name, value] : c.fields) {
      // A missing field gives a null pointer, so this stops the test before the dereference that
      // follows.
      ASSERT_NE(events[0].field(name), nullptr) << name;
      EXPECT_EQ(*events[0].field(name), value) << name;
    }
  }
}

TEST(DispatcherTest, LearningDataAreSavedEverySixtySecondsAndAtClose) {
  DispatcherHarness h = make_dispatcher();
  Dispatcher& d = h.dispatcher;
  // A mode sync is a request that learns nothing, so the saves seen here come from the passing of
  // time checked on each request. The tick is not called in this test.
  const auto request = [&d] {
    dispatch_client_message(d, message(request::SyncMode{.session = kOne}));
  };

  // Requests keep coming; only the one at 60 s saves.
  for (int second = 0; second < 59; ++second) {
    h.clock->advance(1s);
    request();
  }
  // 59 steps of 1 s plus 999 ms make 59.999 s, just short of the limit. One more millisecond
  // reaches 60 s, and the next request saves.
  h.clock->advance(999ms);
  request();
  EXPECT_EQ(saves(h), 0u) << "59.999 s are 59 whole seconds";
  h.clock->advance(1ms);
  request();
  EXPECT_EQ(saves(h), 1u);
  h.clock->advance(10s);
  request();
  EXPECT_EQ(saves(h), 1u);

  // A close saves at once and starts the 60 s again.
  h.clock->advance(20s);
  // The close comes at 90 s, 30 s after the last save, and saves although session 2 never opened.
  // The next save is then due at 150 s: the request at 149 s adds none, while counting from the
  // save at 60 s would have made one due at 120 s.
  dispatch_client_message(d, message(request::CloseSession{.session = kTwo}));
  EXPECT_EQ(saves(h), 2u);
  h.clock->advance(59s);
  request();
  EXPECT_EQ(saves(h), 2u);
  h.clock->advance(1s);
  request();
  EXPECT_EQ(saves(h), 3u);
}

// What a request may have learned is saved at the tick once such requests pause for 2 s, or
// 5 s after the first of them while they keep coming; requests that learn nothing start no save.
TEST(DispatcherTest, LearningIsSavedAtTheTickAFewSecondsAfterItIsLearned) {
  DispatcherHarness h = make_dispatcher();
  Dispatcher& d = h.dispatcher;
  dispatch_client_message(d, open_session(kOne, "notepad.exe"));
  dispatch_client_message(d, message(request::SyncMode{.session = kOne}));
  // Well past both the 2 s and the 5 s limit, so no save here means that opening and syncing did
  // not start the wait.
  h.clock->advance(10s);
  dispatcher_tick(d);
  EXPECT_EQ(saves(h), 0u) << "nothing that may learn came";

  type_keys(d, kOne, "nihao ");
  // Stops 1 ms short of the 2 s pause; the next step completes it. The whole test spans 37 s, so
  // the 60 s save cannot account for any of the counts.
  h.clock->advance(1999ms);
  dispatcher_tick(d);
  EXPECT_EQ(saves(h), 0u);
  h.clock->advance(1ms);
  dispatcher_tick(d);
  EXPECT_EQ(saves(h), 1u);
  h.clock->advance(10s);
  dispatcher_tick(d);
  EXPECT_EQ(saves(h), 1u) << "saved once";

  // Typing that never pauses for 2 s is saved 5 s after its first key.
  for (int i = 0; i < 5; ++i) {
    type_keys(d, kOne, i % 2 == 0 ? "zhong" : " ");
    dispatcher_tick(d);
    h.clock->advance(1s);
  }
  EXPECT_EQ(saves(h), 1u);
  type_keys(d, kOne, "shi");
  dispatcher_tick(d);
  EXPECT_EQ(saves(h), 2u);

  // A close saves at once; what it saved is not saved again.
  dispatch_client_message(d, message(request::CloseSession{.session = kOne}));
  // The close has just saved what was typed, so it must also cancel the waiting save; the tick 10
  // s later would otherwise add a fourth.
  EXPECT_EQ(saves(h), 3u);
  h.clock->advance(10s);
  dispatcher_tick(d);
  EXPECT_EQ(saves(h), 3u);
}

// Typed and committed text stays out of every event above debug level.
TEST(DispatcherTest, NoEventAboveDebugHoldsTypedText) {
  base::ScopedLogCapture logs(base::LogLevel::Info);
  DispatcherHarness h = make_dispatcher();
  Dispatcher& d = h.dispatcher;
  // The older version makes the server log a warning, so the loop below has at least one record to
  // look at and does not pass on an empty list.
  dispatch_client_message(d, open_session(kOne, "one.exe", 3));
  type_keys(d, kOne, "nihao");
  dispatch_client_message(d, message(request::Surrounding{.session = kOne, .text = "秘密"}));
  dispatch_client_message(d, message(request::Poll{.session = kOne}));
  dispatch_client_message(d, message(request::Commit{.session = kOne}));
  // The trailing space commits a candidate, so committed text passes through the dispatcher as
  // well as typed text.
  type_keys(d, kOne, "zhong ");
  dispatch_client_message(d, message(request::CloseSession{.session = kOne}));

  // Looks at the field values of each record from info level up. Debug events are outside this
  // capture and may hold such text, as the commit event with its text field does.
  for (const base::LogRecord& record : logs->records()) {
    for (const base::LogField& field : record.fields) {
      EXPECT_THAT(field.value, Not(::testing::HasSubstr("nihao"))) << record.message;
      EXPECT_THAT(field.value, Not(::testing::HasSubstr("秘密"))) << record.message;
      EXPECT_THAT(field.value, Not(::testing::HasSubstr("中"))) << record.message;
    }
  }
}

} // namespace
} // namespace kestrune::server
