// The re-ranking state, its worker thread and the engine's re-ranking operations.
#include "kestrune/core/engine/rescoring.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "kestrune/base/log.h"
#include "kestrune/core/engine/engine.h"

namespace kestrune::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// A generous bound for another thread to get somewhere; the tests never rely on timing.
constexpr auto kPatience = 20s;

// What the scorer on the worker thread saw, shared with the test.
struct ScorerProbe {
  // Guards the fields below, which the worker thread and the test both use. Only `fail` is written
  // without it, before the worker that reads it has been started.
  std::mutex mutex;
  std::condition_variable changed;
  // One entry per scoring call, recorded before the hold is waited out, so a test can see that
  // scoring has begun while it is still blocked.
  std::vector<RescoreRequest> calls;
  bool hold = false; // scoring waits while set
  // Set from the scorer's destructor. The test holds its own reference to the probe, so it can
  // read this after the scorer is gone.
  bool destroyed = false;
  bool fail = false; // answer with no scores

  // The predicate runs with the mutex held, so it reads the fields directly and must not lock the
  // mutex itself. The result is false if the condition still does not hold after kPatience.
  template <class Predicate> bool wait(Predicate predicate) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, predicate);
  }
  void set_hold(bool value) {
    {
      std::lock_guard lock(mutex);
      hold = value;
    }
    // Notifying after the lock is released lets the woken scorer take the mutex at once.
    changed.notify_all();
  }
};

// Scores each text by minus its length in bytes.
class ProbeScorer final : public SentenceScorer {
public:
  explicit ProbeScorer(std::shared_ptr<ScorerProbe> probe) : probe_(std::move(probe)) {}
  ~ProbeScorer() override {
    {
      // The flag changes under the mutex so that a test between checking its predicate and going
      // to sleep cannot miss the notification. The probe is still alive here, because members are
      // destroyed after the destructor body.
      std::lock_guard lock(probe_->mutex);
      probe_->destroyed = true;
    }
    probe_->changed.notify_all();
  }

  std::vector<double> score(std::string_view context, std::span<const std::string> texts) override {
    std::unique_lock lock(probe_->mutex);
    // The view and the span own nothing, so the record copies the strings to stay readable after
    // the call returns.
    probe_->calls.push_back({std::string(context), {texts.begin(), texts.end()}});
    probe_->changed.notify_all();
    // Waiting gives up the mutex, so the test can inspect `calls` or clear `hold` while this
    // thread is parked here.
    probe_->changed.wait(lock, [&] { return !probe_->hold; });
    if (probe_->fail) {
      // An empty result for a non-empty request leaves the number of scores short of the number of
      // texts.
      return {};
    }
    std::vector<double> scores;
    for (const std::string& text : texts) {
      // The cast comes before the minus sign because size() is unsigned and negating it would
      // wrap. Each Chinese character used here takes three bytes in UTF-8, so 吃饭 scores -6.0.
      scores.push_back(-static_cast<double>(text.size()));
    }
    return scores;
  }

private:
  std::shared_ptr<ScorerProbe> probe_;
};

// Copies the shared pointer, so the probe outlives the scorer that is handed to the worker.
std::unique_ptr<SentenceScorer> scorer_for(const std::shared_ptr<ScorerProbe>& probe) {
  return std::make_unique<ProbeScorer>(probe);
}

// Flattens the requests in call order; which texts shared a request is lost.
std::vector<std::string> texts_of(const std::vector<RescoreRequest>& calls) {
  std::vector<std::string> out;
  for (const RescoreRequest& call : calls) {
    for (const std::string& text : call.texts) {
      out.push_back(text);
    }
  }
  return out;
}

TEST(RescoreStateTest, QueueKeepsEachTextOnceAndSkipsScoredOnes) {
  RescoreState state;
  state.queue_rescore_text("我们");
  state.queue_rescore_text("我门");
  state.queue_rescore_text("我们");
  state.store_rescore_score("卧们", -3.0);
  // The text already has a score, so queueing it adds nothing to the two pending ones.
  state.queue_rescore_text("卧们");
  EXPECT_THAT(state.pending, ElementsAre("我们", "我门"));
  // A second score for the same text replaces the first: -3.0 becomes -1.0.
  state.store_rescore_score("卧们", -1.0);
  EXPECT_EQ(state.scores.at("卧们"), -1.0);
}

TEST(RescoreStateTest, ContextChangesStartOverAndABigCacheIsEmptied) {
  RescoreState state;
  state.set_rescore_context("前文");
  // Fills the cache to exactly 1024 scores, which setting the same context again still keeps.
  for (int i = 0; i < 1024; ++i) {
    state.store_rescore_score(std::to_string(i), 0.0);
  }
  state.queue_rescore_text("新句");
  state.set_rescore_context("前文");
  EXPECT_EQ(state.scores.size(), 1024u);

  // The 1025th score puts the cache over its limit. Setting the unchanged context then empties the
  // scores but keeps the queued text, which still belongs to that context.
  state.store_rescore_score("1024", 0.0);
  state.set_rescore_context("前文");
  EXPECT_THAT(state.scores, IsEmpty());
  EXPECT_THAT(state.pending, ElementsAre("新句"));

  state.store_rescore_score("a", 0.0);
  // A different context drops the pending texts along with the scores, since both were meant for
  // the old one.
  state.set_rescore_context("别的");
  EXPECT_EQ(state.context, "别的");
  EXPECT_THAT(state.scores, IsEmpty());
  EXPECT_THAT(state.pending, IsEmpty());
}

TEST(RescoreWorkerTest, ScoresARequestAndReplies) {
  auto probe = std::make_shared<ScorerProbe>();
  RescoreChannel channel = start_rescore_worker(scorer_for(probe));
  ASSERT_TRUE(channel.worker_started);
  send_rescore_request(channel, {.context = "我想", .texts = {"吃饭", "迟饭啊"}});
  auto reply = channel.replies.recv_for(kPatience);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->context, "我想");
  EXPECT_THAT(reply->texts, ElementsAre("吃饭", "迟饭啊"));
  EXPECT_THAT(reply->scores, ElementsAre(-6.0, -9.0));
}

TEST(RescoreWorkerTest, OnlyTheNewestOfTheQueuedRequestsIsScored) {
  auto probe = std::make_shared<ScorerProbe>();
  // The hold is set before the worker starts, so the first request is sure to block inside
  // score().
  probe->set_hold(true);
  RescoreChannel channel = start_rescore_worker(scorer_for(probe));
  send_rescore_request(channel, {.context = "c", .texts = {"one"}});
  // Waits until the worker has taken "one" and is stuck scoring it. Without this, all three
  // requests could be queued together and "one" would be skipped as well as "two".
  ASSERT_TRUE(probe->wait([&] { return probe->calls.size() == 1; }));
  send_rescore_request(channel, {.context = "c", .texts = {"two"}});
  send_rescore_request(channel, {.context = "c", .texts = {"three"}});
  probe->set_hold(false);

  // Three requests give two replies: "two" was still queued when "three" arrived, so it is passed
  // over without an answer.
  auto first = channel.replies.recv_for(kPatience);
  auto second = channel.replies.recv_for(kPatience);
  ASSERT_TRUE(first && second);
  EXPECT_THAT(first->texts, ElementsAre("one"));
  EXPECT_THAT(second->texts, ElementsAre("three"));
  std::lock_guard lock(probe->mutex);
  EXPECT_THAT(texts_of(probe->calls), ElementsAre("one", "three"));
}

TEST(RescoreWorkerTest, DroppingTheChannelEndsTheWorkerAndDropsTheScorer) {
  auto probe = std::make_shared<ScorerProbe>();
  {
    RescoreChannel channel = start_rescore_worker(scorer_for(probe));
    ASSERT_TRUE(channel.worker_started);
  }
  EXPECT_TRUE(probe->wait([&] { return probe->destroyed; }));
}

TEST(RescoreWorkerTest, SendingToAGoneWorkerWarns) {
  base::ScopedLogCapture logs;
  auto [requests, unused_receiver] = base::make_channel<RescoreRequest>();
  auto [unused_sender, replies] = base::make_channel<RescoreReply>();
  { auto gone = std::move(unused_receiver); }
  // A hand-built channel that claims a running worker although its request receiver was destroyed
  // in the block above, so the send has nobody to reach.
  RescoreChannel channel{std::move(requests), std::move(replies), true};
  send_rescore_request(channel, {.context = "c", .texts = {"t"}});
  const auto warnings = logs->with_message("神经重打分线程已退出");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, base::LogLevel::Warn);
  EXPECT_EQ(warnings[0].target, "kestrune_core::engine::rescoring::worker");
}

// Polls until a reply was applied; the worker answers in its own time.
bool poll_until_applied(Engine& engine) {
  // The steady clock keeps the deadline unaffected by changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (engine.poll_rescoring()) {
      return true;
    }
    std::this_thread::yield();
  }
  return false;
}

TEST(EngineRescoringTest, InstalledScorerScoresThePendingTexts) {
  auto probe = std::make_shared<ScorerProbe>();
  Engine engine = new_engine(dictionary::Dictionary{});
  engine.install_rescorer(scorer_for(probe));
  ASSERT_TRUE(engine.rescore_worker && engine.rescore_worker->worker_started);
  EXPECT_FALSE(engine.rescoring_pending());
  EXPECT_FALSE(engine.request_rescoring()); // nothing pending, nothing sent

  {
    // The block ends this borrow before the engine is asked about the same state.
    auto state = engine.rescore_state.borrow();
    state->set_rescore_context("今天");
    state->queue_rescore_text("天气好");
    state->queue_rescore_text("天起好");
  }
  EXPECT_TRUE(engine.rescoring_pending());
  EXPECT_TRUE(engine.request_rescoring());
  // Sending takes the texts out of the queue, so nothing is pending even before the reply has
  // arrived.
  EXPECT_FALSE(engine.rescoring_pending());
  ASSERT_TRUE(poll_until_applied(engine));
  const auto state = engine.rescore_state.borrow();
  EXPECT_EQ(state->scores.at("天气好"), -9.0);
  EXPECT_EQ(state->scores.at("天起好"), -9.0);
}

TEST(EngineRescoringTest, InstallingAgainStopsTheOldWorkerAndStartsOver) {
  auto old_probe = std::make_shared<ScorerProbe>();
  Engine engine = new_engine(dictionary::Dictionary{});
  engine.install_rescorer(scorer_for(old_probe));
  engine.rescore_state.borrow()->queue_rescore_text("x");
  // The null value is never looked at; the entry only has to be gone after the next install.
  engine.span_cache.borrow()->emplace("ni", nullptr);

  auto new_probe = std::make_shared<ScorerProbe>();
  engine.install_rescorer(scorer_for(new_probe));
  EXPECT_TRUE(old_probe->wait([&] { return old_probe->destroyed; }));
  EXPECT_THAT(engine.rescore_state.borrow()->pending, IsEmpty());
  EXPECT_TRUE(engine.span_cache.borrow()->empty());
  EXPECT_TRUE(engine.rescore_worker && engine.rescore_worker->worker_started);
}

TEST(EngineRescoringTest, WithoutAScorerNothingIsPendingSentOrPolled) {
  auto probe = std::make_shared<ScorerProbe>();
  Engine engine = new_engine(dictionary::Dictionary{});
  engine.install_rescorer(scorer_for(probe));
  {
    // Fills the context, the queue and the scores, so that clearing each of them can be checked
    // separately after the scorer is removed.
    auto state = engine.rescore_state.borrow();
    state->set_rescore_context("前文");
    state->queue_rescore_text("句子");
    state->store_rescore_score("旧句", -1.0);
  }
  engine.span_cache.borrow()->emplace("ni", nullptr);

  engine.install_rescorer(nullptr);
  EXPECT_FALSE(engine.rescore_worker.has_value());
  EXPECT_TRUE(probe->wait([&] { return probe->destroyed; }));
  {
    const auto state = engine.rescore_state.borrow();
    EXPECT_EQ(state->context, "");
    EXPECT_THAT(state->pending, IsEmpty());
    EXPECT_THAT(state->scores, IsEmpty());
  }
  EXPECT_TRUE(engine.span_cache.borrow()->empty());

  // The state still accepts texts without a worker, but the engine neither reports nor sends them.
  engine.rescore_state.borrow()->queue_rescore_text("句子");
  EXPECT_FALSE(engine.rescoring_pending());
  EXPECT_FALSE(engine.request_rescoring());
  EXPECT_FALSE(engine.poll_rescoring());
}

TEST(EngineRescoringTest, RepliesForAnotherContextOrWithMissingScoresAreDropped) {
  // The test keeps the far ends of both channels and plays the worker itself, so replies are
  // already waiting when the engine polls and no thread is involved.
  auto [requests, request_receiver] = base::make_channel<RescoreRequest>();
  auto [reply_sender, replies] = base::make_channel<RescoreReply>();
  Engine engine = new_engine(dictionary::Dictionary{});
  engine.rescore_worker = RescoreChannel{std::move(requests), std::move(replies), true};
  engine.rescore_state.borrow()->set_rescore_context("现在");

  reply_sender.send({.context = "以前", .texts = {"a"}, .scores = {-1.0}});
  // The context matches, but two texts come with one score, so the whole reply is dropped and "a"
  // gets no score either.
  reply_sender.send({.context = "现在", .texts = {"a", "b"}, .scores = {-1.0}});
  EXPECT_FALSE(engine.poll_rescoring());
  EXPECT_THAT(engine.rescore_state.borrow()->scores, IsEmpty());

  // One poll has to get past the stale reply and apply the one behind it; the next poll then finds
  // the channel empty.
  reply_sender.send({.context = "以前", .texts = {"a"}, .scores = {-1.0}});
  reply_sender.send({.context = "现在", .texts = {"c"}, .scores = {-2.0}});
  EXPECT_TRUE(engine.poll_rescoring());
  EXPECT_EQ(engine.rescore_state.borrow()->scores.size(), 1u);
  EXPECT_FALSE(engine.poll_rescoring());
}

TEST(EngineRescoringTest, AGoneWorkerLosesTheRequestWithAWarning) {
  base::ScopedLogCapture logs;
  auto [requests, request_receiver] = base::make_channel<RescoreRequest>();
  auto [reply_sender, replies] = base::make_channel<RescoreReply>();
  { auto gone = std::move(request_receiver); }
  Engine engine = new_engine(dictionary::Dictionary{});
  engine.rescore_worker = RescoreChannel{std::move(requests), std::move(replies), true};
  engine.rescore_state.borrow()->queue_rescore_text("句子");

  // No reply can come, so the dispatcher is told nothing was sent.
  EXPECT_FALSE(engine.request_rescoring());
  // The text left the queue although the send failed, so it is lost until something queues it
  // again.
  EXPECT_THAT(engine.rescore_state.borrow()->pending, IsEmpty());
  EXPECT_EQ(logs->with_message("神经重打分线程已退出").size(), 1u);
  EXPECT_EQ(logs->with_message("神经重打分请求").size(), 1u);
}

TEST(EngineRescoringTest, AFailedScoringIsDroppedAndTheTextsComeBackLater) {
  auto probe = std::make_shared<ScorerProbe>();
  probe->fail = true;
  Engine engine = new_engine(dictionary::Dictionary{});
  engine.install_rescorer(scorer_for(probe));
  engine.rescore_state.borrow()->queue_rescore_text("句子");
  ASSERT_TRUE(engine.request_rescoring());
  // This only shows that scoring has begun. The reply may not have been sent yet, which is why the
  // result of the poll below is not checked.
  ASSERT_TRUE(probe->wait([&] { return probe->calls.size() == 1; }));
  // The failed reply changes nothing whenever it arrives; the text may be queued again.
  engine.poll_rescoring();
  EXPECT_THAT(engine.rescore_state.borrow()->scores, IsEmpty());
  engine.rescore_state.borrow()->queue_rescore_text("句子");
  EXPECT_TRUE(engine.rescoring_pending());
}

} // namespace
} // namespace kestrune::core
