// The main loop driven in-process through the main channel, without a pipe: its deadlines,
// every request answered once and in order, a failing handler answered with the fallback, the
// tick's pace under a steady stream of requests, and the end when every sender is gone or a
// request to end the server arrives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apps/server/dispatch/dispatcher.h"
#include "apps/server/dispatch/main_loop.h"
#include "apps/server/ipc/main_message.h"
#include "kestrune/base/channel.h"
#include "kestrune/base/log.h"
#include "tests/server/support/dispatcher_fixture.h"

namespace kestrune::server {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// The two re-ranking timers, and the save of what was learned (2 s after the latest request
// that may learn, 5 s after the first): whichever comes first.
TEST(MainLoopWait, FollowsTheTwoTimersAndTheSave) {
  struct Unsaved {
    milliseconds first_ago;
    milliseconds latest_ago;
  };
  struct Case {
    std::string name;
    std::optional<milliseconds> typing_ago;
    std::optional<milliseconds> waiting_ago;
    std::optional<Unsaved> unsaved;
    milliseconds wait;
  };
  const std::vector<Case> cases = {
      {"idle", std::nullopt, std::nullopt, std::nullopt, 1000ms},
      {"typing just now", 0ms, std::nullopt, std::nullopt, 80ms},
      {"typing 30 ms ago", 30ms, std::nullopt, std::nullopt, 50ms},
      {"typing 80 ms ago", 80ms, std::nullopt, std::nullopt, 0ms},
      {"typing long ago", 5000ms, std::nullopt, std::nullopt, 0ms},
      {"awaiting scores", std::nullopt, 0ms, std::nullopt, 20ms},
      {"awaiting scores wins over typing", 10ms, 1500ms, std::nullopt, 20ms},
      {"learned just now: the save is 2 s away", std::nullopt, std::nullopt, Unsaved{0ms, 0ms},
       1000ms},
      {"a pause of 1.4 s after learning", std::nullopt, std::nullopt, Unsaved{1400ms, 1400ms},
       600ms},
      {"typing on 4.3 s after the first learning key", std::nullopt, std::nullopt,
       Unsaved{4300ms, 100ms}, 700ms},
      {"a pause and the 5 s come together", std::nullopt, std::nullopt, Unsaved{4800ms, 1800ms},
       200ms},
      {"the save is overdue", std::nullopt, std::nullopt, Unsaved{6000ms, 50ms}, 0ms},
      {"the typing timer before the save", 30ms, std::nullopt, Unsaved{4500ms, 30ms}, 50ms},
      {"the save before the typing timer", 0ms, std::nullopt, Unsaved{4980ms, 0ms}, 20ms},
      {"the save before the next poll of scores", std::nullopt, 0ms, Unsaved{4990ms, 0ms}, 10ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = testing::make_dispatcher();
    h.clock->advance(10s);
    const auto now = h.dispatcher.now();
    if (c.typing_ago) {
      h.dispatcher.typing_since = now - *c.typing_ago;
    }
    if (c.waiting_ago) {
      h.dispatcher.rescore_wait_since = now - *c.waiting_ago;
    }
    if (c.unsaved) {
      h.dispatcher.unsaved_since = now - c.unsaved->first_ago;
      h.dispatcher.unsaved_latest = now - c.unsaved->latest_ago;
    }
    EXPECT_EQ(main_loop_wait(h.dispatcher), c.wait);
  }
}

// A client of the main channel as a client thread is: one request at a time, each answered
// before the next is sent.
class Client {
public:
  explicit Client(base::Sender<MainMessage> main) : main_(std::move(main)) {
    auto [tx, rx] = base::make_channel<ReplyChannelValue>();
    reply_tx_.emplace(std::move(tx));
    reply_rx_.emplace(std::move(rx));
  }

  // The answer, or "timeout" wrapped in a test failure so that no test hangs.
  ReplyChannelValue call(ClientMessage message) {
    auto fallback = fallback_reply(message);
    EXPECT_TRUE(main_.send(MainMessage{PipeRequest{
        .message = std::move(message), .reply = ReplySender(*reply_tx_, std::move(fallback))}}));
    auto answer = reply_rx_->recv_for(10s);
    EXPECT_TRUE(answer.has_value()) << "no answer from the main loop";
    return answer ? std::move(*answer) : std::nullopt;
  }

  void send_event(UiEvent event) { EXPECT_TRUE(main_.send(MainMessage{std::move(event)})); }

private:
  base::Sender<MainMessage> main_;
  std::optional<base::Sender<ReplyChannelValue>> reply_tx_;
  std::optional<base::Receiver<ReplyChannelValue>> reply_rx_;
};

// Runs the loop on its own thread, as the main thread would, until every sender is gone.
class LoopThread {
public:
  LoopThread(Dispatcher& dispatcher, base::Receiver<MainMessage> receiver,
             MainLoopHandlers handlers)
      : thread_([&dispatcher, receiver = std::move(receiver),
                 handlers = std::move(handlers)]() mutable {
          run_main_loop(dispatcher, receiver, handlers);
        }) {}
  ~LoopThread() { join(); }
  void join() {
    if (thread_.joinable()) {
      thread_.join();
    }
  }

private:
  std::thread thread_;
};

const reply::KeyResult* key_result(const ReplyChannelValue& reply) {
  return reply ? std::get_if<reply::KeyResult>(&reply->kind) : nullptr;
}

std::string preedit_text(const Frame& frame) {
  std::string text;
  for (const auto& segment : frame.preedit) {
    text += segment.text;
  }
  return text;
}

TEST(RunMainLoop, AnswersEachRequestInOrderThroughTheDispatcher) {
  auto h = testing::make_dispatcher();
  auto [tx, rx] = base::make_channel<MainMessage>();
  std::optional<Client> client(std::in_place, std::move(tx));
  LoopThread loop(h.dispatcher, std::move(rx), default_main_loop_handlers());

  const SessionId session{7};
  EXPECT_EQ(client->call(testing::open_session(session, "notepad.exe")), std::nullopt);
  std::vector<std::string> preedits;
  for (char32_t c : {U'n', U'i'}) {
    auto reply = client->call(testing::key_message(session, c));
    const auto* result = key_result(reply);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->session, session);
    EXPECT_EQ(result->outcome, KeyOutcome::Consumed);
    preedits.push_back(preedit_text(result->frame));
  }
  ASSERT_EQ(preedits.size(), 2u);
  EXPECT_THAT(preedits[1], ::testing::StartsWith("ni"));
  EXPECT_NE(preedits[0], preedits[1]); // each reply shows its own key

  auto poll = client->call(ClientMessage{request::Poll{.session = session}});
  ASSERT_TRUE(poll.has_value());
  EXPECT_EQ(poll->kind_name(), "Update");

  client.reset(); // the last sender goes: the loop ends
  loop.join();
}

TEST(RunMainLoop, AFailingHandlerStillAnswersItsClientAndTheLoopGoesOn) {
  base::ScopedLogCapture logs;
  auto h = testing::make_dispatcher();
  auto [tx, rx] = base::make_channel<MainMessage>();
  std::optional<Client> client(std::in_place, std::move(tx));

  MainLoopHandlers handlers = default_main_loop_handlers();
  std::vector<std::string> handled; // touched only on the loop thread until it is joined
  handlers.request = [&handled](Dispatcher&,
                                ClientMessage message) -> std::optional<ServerMessage> {
    handled.emplace_back(message.kind_name());
    if (std::holds_alternative<request::Key>(message.kind)) {
      throw std::runtime_error("handler broke");
    }
    return ServerMessage{reply::Update{.session = message.session()}};
  };
  LoopThread loop(h.dispatcher, std::move(rx), handlers);

  const SessionId session{3};
  auto failed = client->call(testing::key_message(session, U'n'));
  const auto* result = key_result(failed);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->outcome, KeyOutcome::Passthrough); // the fallback: the application keeps it

  auto next = client->call(ClientMessage{request::Poll{.session = session}});
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->kind_name(), "Update");

  client.reset();
  loop.join();
  EXPECT_THAT(handled, ::testing::ElementsAre("Key", "Poll"));
  const auto errors = logs->with_message("主循环处理出错");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].level, base::LogLevel::Error);
  EXPECT_EQ(*errors[0].field("error"), "handler broke");
}

TEST(RunMainLoop, TicksOnceASecondUnderASteadyStreamOfRequests) {
  auto h = testing::make_dispatcher();
  auto [tx, rx] = base::make_channel<MainMessage>();
  std::optional<Client> client(std::in_place, std::move(tx));

  MainLoopHandlers handlers = default_main_loop_handlers();
  std::vector<milliseconds> ticks; // fake time of each tick since the start
  const auto start = h.dispatcher.now();
  handlers.tick = [&ticks, start](Dispatcher& dispatcher) {
    ticks.push_back(std::chrono::duration_cast<milliseconds>(dispatcher.now() - start));
  };
  std::vector<std::string> events;
  handlers.ui_event = [&events](Dispatcher&, const UiEvent& event) {
    events.push_back(std::holds_alternative<UiEvent::Moved>(event.kind) ? "moved" : "other");
  };
  LoopThread loop(h.dispatcher, std::move(rx), handlers);

  const SessionId session{1};
  // Answered only once the loop has set its first deadline, at fake time 0: the clock must not
  // move before the loop thread has read it.
  client->call(ClientMessage{request::PositionCandidates{.session = session}});
  for (int i = 0; i < 250; ++i) { // 2.5 s of a request every 10 ms
    h.clock->advance(10ms);
    client->call(ClientMessage{request::PositionCandidates{.session = session}});
    // Answered only once the loop has ticked after the first, if it was due: the clock moves
    // on only after the loop has seen its time.
    client->call(ClientMessage{request::PositionCandidates{.session = session}});
  }
  client->send_event(UiEvent{UiEvent::Moved{.x = 5, .y = 6}});
  client.reset();
  loop.join();

  // The deadline is never pushed back by the requests: one tick at 1 s and one at 2 s (seen
  // within one request of the deadline).
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_GE(ticks[0], 1000ms);
  EXPECT_LE(ticks[0], 1010ms);
  EXPECT_GE(ticks[1], 2000ms);
  EXPECT_LE(ticks[1], 2020ms);
  EXPECT_THAT(events, ::testing::ElementsAre("moved"));
}

// The save of what was learned does not wait for the next once-a-second tick: while typing
// goes on, at the pace of a quick, a steady or a slow typist, it comes 5 s after the first key
// that may learn, and once typing pauses, 2 s after the last one. The first learning keys come
// half-way between two ticks.
TEST(RunMainLoop, SavesWhatWasLearnedWhenTheSaveIsDueNotAtTheNextTick) {
  for (const milliseconds pace : {250ms, 600ms, 900ms}) {
    SCOPED_TRACE("a key every " + std::to_string(pace.count()) + " ms");
    auto h = testing::make_dispatcher();
    auto [tx, rx] = base::make_channel<MainMessage>();
    std::optional<Client> client(std::in_place, std::move(tx));

    MainLoopHandlers handlers = default_main_loop_handlers();
    std::vector<milliseconds> saves; // fake time of each save since the start
    const auto start = h.dispatcher.now();
    handlers.tick = [&saves, start, log = h.log](Dispatcher& dispatcher) {
      const auto at = std::chrono::duration_cast<milliseconds>(dispatcher.now() - start);
      const std::size_t before = log->count("usage.save");
      dispatcher_tick(dispatcher);
      if (log->count("usage.save") > before) {
        saves.push_back(at);
      }
    };
    LoopThread loop(h.dispatcher, std::move(rx), handlers);

    const SessionId session{1};
    // Answered once the loop has set its first deadline at fake time 0.
    client->call(testing::open_session(session, "notepad.exe"));
    h.clock->advance(500ms);
    // The loop ticks after it has answered, so a second request that learns nothing is answered
    // only once that tick is over: the clock moves on only after the loop has seen its time.
    const auto call_and_settle = [&client, session](ClientMessage message) {
      client->call(std::move(message));
      client->call(ClientMessage{request::PositionCandidates{.session = session}});
    };
    for (const char32_t c : std::u32string_view(U"nihao ")) {
      call_and_settle(testing::key_message(session, c)); // commits 你好
    }
    // A key at the pace up to 7.5 s, each pair composing and committing 你 again.
    milliseconds last_key = 500ms;
    for (int i = 1; last_key + pace <= 7500ms; ++i) {
      h.clock->advance(pace);
      last_key += pace;
      call_and_settle(testing::key_message(session, i % 2 == 1 ? U'n' : U' '));
    }
    // Then requests that learn nothing, which keep the fake clock moving, for 3 s more.
    for (int i = 0; i < 12; ++i) {
      h.clock->advance(250ms);
      call_and_settle(ClientMessage{request::PositionCandidates{.session = session}});
    }
    client.reset();
    loop.join();

    // The loop sees the fake time move only with a request, so each save is seen within one
    // request of its moment: 5 s after 0.5 s, and 2 s after the last key.
    using ::testing::AllOf;
    using ::testing::Ge;
    using ::testing::Le;
    EXPECT_THAT(saves, ::testing::ElementsAre(AllOf(Ge(5500ms), Le(5500ms + pace)),
                                              AllOf(Ge(last_key + 2s), Le(last_key + 2s + 250ms))));
  }
}

TEST(RunMainLoop, AnswersWhatIsQueuedThenEndsWhenEverySenderIsGone) {
  auto h = testing::make_dispatcher();
  auto [tx, rx] = base::make_channel<MainMessage>();
  auto [reply_tx, reply_rx] = base::make_channel<ReplyChannelValue>();
  const SessionId session{2};
  for (std::uint64_t i = 0; i < 3; ++i) {
    ClientMessage poll{request::Poll{.session = session}};
    auto fallback = fallback_reply(poll);
    tx.send(MainMessage{PipeRequest{.message = std::move(poll),
                                    .reply = ReplySender(reply_tx, std::move(fallback))}});
  }
  { auto gone = std::move(tx); }

  run_main_loop(h.dispatcher, rx); // returns: nothing can come any more
  int answers = 0;
  while (auto answer = reply_rx.try_recv()) {
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->kind_name(), "Update");
    ++answers;
  }
  EXPECT_EQ(answers, 3);
}

TEST(RunMainLoop, ARequestToEndEndsItWhileSendersLiveAndLaterRequestsGetTheirFallback) {
  auto h = testing::make_dispatcher();
  auto [tx, rx] = base::make_channel<MainMessage>();
  auto [reply_tx, reply_rx] = base::make_channel<ReplyChannelValue>();
  const auto queue_key = [&] {
    ClientMessage key{request::Key{.session = SessionId{2},
                                   .event = KeyEvent{.virtual_key = 'N', .character = U'n'}}};
    auto fallback = fallback_reply(key);
    tx.send(MainMessage{PipeRequest{.message = std::move(key),
                                    .reply = ReplySender(reply_tx, std::move(fallback))}});
  };
  queue_key();
  tx.send(MainMessage{ShutdownRequest{ShutdownCause::Interrupt}});
  queue_key();

  run_main_loop(h.dispatcher, rx); // returns although `tx` lives
  auto handled = reply_rx.try_recv();
  ASSERT_TRUE(handled.has_value());
  ASSERT_NE(key_result(*handled), nullptr);
  EXPECT_EQ(key_result(*handled)->outcome, KeyOutcome::Consumed);
  EXPECT_EQ(preedit_text(key_result(*handled)->frame), "n");
  EXPECT_EQ(reply_rx.try_recv().error(), base::RecvError::Timeout);

  // The one behind it is answered as the queue goes, and the key passes through.
  { auto gone = std::move(rx); }
  auto dropped = reply_rx.try_recv();
  ASSERT_TRUE(dropped.has_value());
  ASSERT_NE(key_result(*dropped), nullptr);
  EXPECT_EQ(key_result(*dropped)->outcome, KeyOutcome::Passthrough);
}

} // namespace
} // namespace kestrune::server
