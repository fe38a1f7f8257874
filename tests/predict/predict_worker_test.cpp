// The prediction worker's loop on a fake clock with a fake chat service: debouncing, one chat
// request at a time, the answer cache and its key, and the worker's log events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kestrune/base/log.h"
#include "kestrune/predict/worker.h"
#include "tests/predict/support/fake_chat.h"

namespace kestrune::predict::predict_worker_test {
namespace {

using core::PredictRequest;
using core::PredictResult;
using predict_fake::FakeAnswer;
using predict_fake::Millis;
using Arrival = predict_fake::ScriptedInbox<PredictRequest>::Arrival;
using ::testing::HasSubstr;

PredictRequest typed(std::uint64_t sequence, std::string letters) {
  return PredictRequest{.pinyin = letters,
                        .letters = letters,
                        .local_candidates = {"本地"},
                        .local_sentence = "本地",
                        .sequence = sequence,
                        .syllables = 2,
                        .max_items = 4,
                        .want_sentence = true};
}

const std::string kWords = R"({"words":[{"text":"泥嚎","pinyin":"ni hao"}],"sentence":null})";

struct Outcome {
  std::vector<predict_fake::FakeCall> calls;
  std::vector<PredictResult> results;
};

// Runs the worker until the script closes its channel.
Outcome run(std::vector<Arrival> arrivals, Millis closed_at, std::vector<FakeAnswer> answers,
            std::uint64_t debounce_ms = 300) {
  auto clock = std::make_shared<base::FakeClock>();
  auto log = std::make_shared<predict_fake::FakeHttpClient::Log>();
  auto [sender, receiver] = base::make_channel<PredictResult>();
  PredictWorker worker{
      .requests = std::make_unique<predict_fake::ScriptedInbox<PredictRequest>>(
          clock, std::move(arrivals), closed_at),
      .results = std::move(sender),
      .client = predict_fake::fake_client(clock, std::move(answers), log),
      .cache = {},
      .debounce_ms = debounce_ms,
  };
  EXPECT_TRUE(run_predict_worker(worker).has_value());
  Outcome outcome{.calls = log->calls, .results = {}};
  while (auto result = receiver.try_recv()) {
    outcome.results.push_back(std::move(*result));
  }
  return outcome;
}

std::vector<std::uint64_t> sequences(const Outcome& outcome) {
  std::vector<std::uint64_t> out;
  for (const PredictResult& result : outcome.results) {
    out.push_back(result.sequence);
  }
  return out;
}

std::vector<Millis> call_times(const Outcome& outcome) {
  std::vector<Millis> out;
  for (const auto& call : outcome.calls) {
    out.push_back(call.at);
  }
  return out;
}

TEST(PredictWorker, ABurstOfRequestsAsksOnceForTheNewestAfterThePause) {
  const Outcome outcome = run(
      {{Millis(0), typed(1, "n")}, {Millis(100), typed(2, "ni")}, {Millis(200), typed(3, "nih")}},
      Millis(5000), {{kWords, Millis(40)}});
  EXPECT_EQ(call_times(outcome), std::vector<Millis>{Millis(500)});
  ASSERT_EQ(outcome.calls.size(), 1u);
  EXPECT_THAT(outcome.calls[0].user, HasSubstr(R"("letters":"nih")"));
  EXPECT_THAT(outcome.calls[0].system, HasSubstr("云端联想引擎"));
  ASSERT_EQ(sequences(outcome), std::vector<std::uint64_t>{3});
  ASSERT_EQ(outcome.results[0].words.size(), 1u);
  EXPECT_EQ(outcome.results[0].words[0].text, "泥嚎");
}

TEST(PredictWorker, ARunningRequestIsNotCancelledAndTheQueuedOnesCollapse) {
  // The first answer takes a second; two requests arrive meanwhile.
  const Outcome outcome = run(
      {{Millis(0), typed(1, "a")}, {Millis(500), typed(2, "ab")}, {Millis(800), typed(3, "abc")}},
      Millis(10000), {{kWords, Millis(1000)}, {kWords, Millis(10)}});
  EXPECT_EQ(call_times(outcome), (std::vector<Millis>{Millis(300), Millis(1600)}));
  EXPECT_EQ(sequences(outcome), (std::vector<std::uint64_t>{1, 3}));
}

TEST(PredictWorker, DebounceLimits) {
  // 0: asked as soon as nothing newer is already waiting.
  const Outcome at_once = run({{Millis(0), typed(1, "a")}, {Millis(0), typed(2, "ab")}},
                              Millis(1000), {{kWords, Millis(0)}}, 0);
  EXPECT_EQ(call_times(at_once), std::vector<Millis>{Millis(0)});
  EXPECT_EQ(sequences(at_once), std::vector<std::uint64_t>{2});

  // Too large for the clock: the pause never ends by itself, and nothing is asked before the
  // channel closes (a wrapped deadline would have asked at once).
  const Outcome never = run({{Millis(0), typed(1, "a")}}, Millis(60000), {{kWords, Millis(0)}},
                            std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(never.calls.empty());
  EXPECT_TRUE(never.results.empty());

  // A channel that closes during the pause drops the pending request.
  const Outcome closed = run({{Millis(0), typed(1, "a")}}, Millis(100), {{kWords, Millis(0)}});
  EXPECT_TRUE(closed.calls.empty());
}

TEST(PredictWorker, RepeatedContextsAreAnsweredFromTheCache) {
  base::ScopedLogCapture logs;
  PredictRequest again = typed(2, "nihao");
  again.local_sentence = "另一句"; // not part of the key
  again.syllables = 5;
  const Outcome outcome = run({{Millis(0), typed(1, "nihao")}, {Millis(2000), again}}, Millis(5000),
                              {{kWords, Millis(250)}});
  EXPECT_EQ(outcome.calls.size(), 1u);
  ASSERT_EQ(sequences(outcome), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(outcome.results[1].words, outcome.results[0].words);

  const auto hits = logs->with_message("联想命中缓存");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].level, base::LogLevel::Debug);
  EXPECT_EQ(hits[0].target, "kestrune_predict::worker");
  EXPECT_EQ(*hits[0].field("sequence"), "2");
  EXPECT_EQ(*hits[0].field("kind"), "Compose");
  const auto done = logs->with_message("联想完成");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].level, base::LogLevel::Info);
  EXPECT_EQ(*done[0].field("sequence"), "1");
  EXPECT_EQ(*done[0].field("elapsed_ms"), "250");
  EXPECT_EQ(*done[0].field("words"), "1");
  EXPECT_EQ(*done[0].field("sentence"), "false");
}

TEST(PredictWorker, EmptyAndFailedAnswersAreNotCached) {
  base::ScopedLogCapture logs;
  const std::vector<Arrival> twice = {{Millis(0), typed(1, "nihao")},
                                      {Millis(2000), typed(2, "nihao")}};
  const Outcome empty =
      run(twice, Millis(5000), {{R"({"words":[]})", Millis(0)}, {"not json", Millis(0)}});
  EXPECT_EQ(empty.calls.size(), 2u);
  EXPECT_EQ(sequences(empty), (std::vector<std::uint64_t>{1, 2})); // sent, though empty
  EXPECT_TRUE(empty.results[0].words.empty());
  EXPECT_EQ(empty.results[0].sentence, std::nullopt);

  logs->clear();
  const Outcome failed = run(twice, Millis(5000), {{std::nullopt, Millis(0)}, {kWords, Millis(0)}});
  EXPECT_EQ(failed.calls.size(), 2u);
  EXPECT_EQ(sequences(failed), std::vector<std::uint64_t>{2});
  const auto warnings = logs->with_message("联想失败");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, base::LogLevel::Warn);
  EXPECT_EQ(*warnings[0].field("sequence"), "1");
  EXPECT_EQ(*warnings[0].field("error"), "API request failed: connection refused");
}

TEST(AnswerCache, FirstInFirstOutWhateverIsHit) {
  AnswerCache cache;
  const auto answer = [](std::string text) {
    return PredictAnswer{.words = {{.text = std::move(text), .syllables = {"x"}}}};
  };
  for (int i = 0; i < 64; ++i) {
    cache.insert("key" + std::to_string(i), answer("a" + std::to_string(i)));
    ASSERT_TRUE(cache.lookup("key0")); // hits change nothing
  }
  cache.insert("key5", answer("newer")); // a known key keeps its place
  EXPECT_EQ(cache.lookup("key5")->words[0].text, "newer");
  cache.insert("key64", answer("a64"));
  EXPECT_EQ(cache.size(), 64u);
  EXPECT_FALSE(cache.lookup("key0"));
  EXPECT_TRUE(cache.lookup("key1"));
  EXPECT_TRUE(cache.lookup("key64"));
}

TEST(AnswerCache, KeyHoldsWhatTheAnswerDependsOn) {
  const PredictRequest base = typed(1, "nihao");
  EXPECT_EQ(predict_cache_key(base), std::string("Compose\x01\x01\x01nihao\x01nihao\x01本地\x01"
                                                 "4\x01true\x01\x01"));

  const struct {
    const char* change;
    void (*apply)(PredictRequest&);
    bool same;
  } cases[] = {
      {"sequence", [](PredictRequest& r) { r.sequence = 99; }, true},
      {"syllables", [](PredictRequest& r) { r.syllables = 9; }, true},
      {"local_sentence", [](PredictRequest& r) { r.local_sentence = "别的"; }, true},
      {"kind", [](PredictRequest& r) { r.kind = core::PromptKind::Question; }, false},
      {"before", [](PredictRequest& r) { r.before = "前"; }, false},
      {"after", [](PredictRequest& r) { r.after = "后"; }, false},
      {"letters", [](PredictRequest& r) { r.letters = "nihaoa"; }, false},
      {"pinyin", [](PredictRequest& r) { r.pinyin = "ni'hao"; }, false},
      {"a local candidate", [](PredictRequest& r) { r.local_candidates.push_back("你好"); }, false},
      {"max_items", [](PredictRequest& r) { r.max_items = 5; }, false},
      {"want_sentence", [](PredictRequest& r) { r.want_sentence = false; }, false},
      {"text", [](PredictRequest& r) { r.text = "t"; }, false},
      {"target_language", [](PredictRequest& r) { r.target_language = "en"; }, false},
  };
  for (const auto& c : cases) {
    PredictRequest changed = base;
    c.apply(changed);
    EXPECT_EQ(predict_cache_key(changed) == predict_cache_key(base), c.same) << c.change;
  }
}

} // namespace
} // namespace kestrune::predict::predict_worker_test
