// The gloss fall-back worker's loop on a fake clock with a fake chat service: batches of at
// most eight new words within 1.5 s of the first, one request per language with its prompt,
// every word asked once in the worker's life, and the worker's log events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "kestrune/base/log.h"
#include "kestrune/predict/gloss/gloss_prompt.h"
#include "kestrune/predict/gloss/worker.h"
#include "tests/predict/support/fake_chat.h"

namespace kestrune::predict::gloss_worker_test {
namespace {

using core::Language;
using predict_fake::FakeAnswer;
using predict_fake::Millis;
using Arrival = predict_fake::ScriptedInbox<GlossRequest>::Arrival;

Arrival word_at(int ms, std::string word, Language language = Language::English) {
  return Arrival{Millis(ms), GlossRequest{.language = language, .word = std::move(word)}};
}

// A reply glossing every word of the user message it answers.
std::string glossing(const std::vector<std::string>& words) {
  nlohmann::json items = nlohmann::json::array();
  for (const std::string& word : words) {
    items.push_back({{"w", word}, {"pos", "n."}, {"senses", {{{"t", "gloss"}}}}});
  }
  return nlohmann::json{{"items", items}}.dump();
}

struct Outcome {
  std::vector<predict_fake::FakeCall> calls;
  std::vector<core::GlossResult> results;
};

Outcome run(std::vector<Arrival> arrivals, Millis closed_at, std::vector<FakeAnswer> answers) {
  auto clock = std::make_shared<base::FakeClock>();
  auto log = std::make_shared<predict_fake::FakeHttpClient::Log>();
  auto [sender, receiver] = base::make_channel<core::GlossResult>();
  GlossWorker worker{
      .requests = std::make_unique<predict_fake::ScriptedInbox<GlossRequest>>(
          clock, std::move(arrivals), closed_at),
      .results = std::move(sender),
      .client = predict_fake::fake_client(clock, std::move(answers), log),
      .asked = {},
  };
  EXPECT_TRUE(run_gloss_worker(worker).has_value());
  Outcome outcome{.calls = log->calls, .results = {}};
  while (auto result = receiver.try_recv()) {
    outcome.results.push_back(std::move(*result));
  }
  return outcome;
}

// The words of each request, in order.
std::vector<std::vector<std::string>> asked_words(const Outcome& outcome) {
  std::vector<std::vector<std::string>> out;
  for (const auto& call : outcome.calls) {
    out.push_back(nlohmann::json::parse(call.user)["words"].get<std::vector<std::string>>());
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

TEST(GlossWorker, EightNewWordsGoOutAtOnceAndANinthStartsTheNextBatch) {
  std::vector<Arrival> arrivals;
  std::vector<std::string> first;
  for (int i = 0; i < 9; ++i) {
    arrivals.push_back(word_at(100 * i, "词" + std::to_string(i)));
    if (i < 8) {
      first.push_back("词" + std::to_string(i));
    }
  }
  const Outcome outcome =
      run(arrivals, Millis(10000), {{glossing(first), Millis(0)}, {glossing({"词8"}), Millis(0)}});
  EXPECT_EQ(call_times(outcome), (std::vector<Millis>{Millis(700), Millis(800 + 1500)}));
  EXPECT_EQ(asked_words(outcome), (std::vector<std::vector<std::string>>{first, {"词8"}}));
  EXPECT_EQ(outcome.results.size(), 9u);
  EXPECT_EQ(outcome.results.front().word, "词0");
  EXPECT_EQ(outcome.results.front().translation.language, Language::English);
}

TEST(GlossWorker, TheWindowRunsFromTheFirstWordOfABatch) {
  const Outcome together = run({word_at(0, "开发"), word_at(1000, "测试")}, Millis(10000),
                               {{glossing({"开发", "测试"}), Millis(0)}});
  EXPECT_EQ(call_times(together), std::vector<Millis>{Millis(1500)});
  EXPECT_EQ(asked_words(together), (std::vector<std::vector<std::string>>{{"开发", "测试"}}));

  const Outcome apart = run({word_at(0, "开发"), word_at(2000, "测试")}, Millis(10000),
                            {{glossing({"开发"}), Millis(0)}, {glossing({"测试"}), Millis(0)}});
  EXPECT_EQ(call_times(apart), (std::vector<Millis>{Millis(1500), Millis(3500)}));
}

TEST(GlossWorker, AWordIsAskedOnceForTheWorkersLife) {
  // Twice in one batch; then again after its request failed; then again after an answer
  // that held nothing usable.
  const Outcome outcome =
      run({word_at(0, "开发"), word_at(10, "开发"), word_at(3000, "开发"), word_at(3000, "测试"),
           word_at(6000, "测试"), word_at(6000, "开发", Language::Japanese)},
          Millis(20000),
          {{std::nullopt, Millis(0)}, {"{}", Millis(0)}, {glossing({"开发"}), Millis(0)}});
  EXPECT_EQ(asked_words(outcome),
            (std::vector<std::vector<std::string>>{{"开发"}, {"测试"}, {"开发"}}));
  // Only the Japanese request (a pair of its own) was answered with a gloss.
  ASSERT_EQ(outcome.results.size(), 1u);
  EXPECT_EQ(outcome.results[0].translation.language, Language::Japanese);
}

TEST(GlossWorker, OneRequestPerLanguageInTheOrderTheyFirstAppear) {
  base::ScopedLogCapture logs;
  const Outcome outcome =
      run({word_at(0, "开发"), word_at(10, "苹果", Language::Japanese), word_at(20, "测试"),
           word_at(30, "你好", Language::Chinese)},
          Millis(10000),
          {{glossing({"开发", "测试"}), Millis(120)},
           {R"({"items":[{"w":"苹果","senses":[{"t":"林檎","r":"りんご"}]}]})", Millis(80)},
           {std::nullopt, Millis(0)}});
  ASSERT_EQ(outcome.calls.size(), 3u);
  EXPECT_EQ(outcome.calls[0].system, gloss_system_prompt(Language::English));
  EXPECT_EQ(outcome.calls[1].system, gloss_system_prompt(Language::Japanese));
  // Chinese is asked with the English prompt.
  EXPECT_EQ(outcome.calls[2].system, gloss_system_prompt(Language::English));
  EXPECT_EQ(asked_words(outcome),
            (std::vector<std::vector<std::string>>{{"开发", "测试"}, {"苹果"}, {"你好"}}));
  ASSERT_EQ(outcome.results.size(), 3u);
  EXPECT_EQ(outcome.results[2].word, "苹果");
  EXPECT_EQ(outcome.results[2].translation.language, Language::Japanese);
  EXPECT_EQ(outcome.results[2].translation.senses[0].reading, "りんご");

  const auto done = logs->with_message("释义兜底完成");
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].target, "kestrune_predict::gloss::worker");
  EXPECT_EQ(*done[0].field("language"), "en");
  EXPECT_EQ(*done[0].field("asked"), "2");
  EXPECT_EQ(*done[0].field("filled"), "2");
  EXPECT_EQ(*done[0].field("elapsed_ms"), "120");
  EXPECT_EQ(*done[1].field("language"), "ja");
  EXPECT_EQ(*done[1].field("asked"), "1");
  const auto failed = logs->with_message("释义兜底失败");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, base::LogLevel::Warn);
  EXPECT_EQ(*failed[0].field("language"), "zh");
  EXPECT_EQ(*failed[0].field("asked"), "1");
  EXPECT_EQ(*failed[0].field("error"), "API request failed: connection refused");
  // No event of the worker holds the words (the chat client's debug events may).
  for (const auto& record : logs->records()) {
    if (!record.target.starts_with("kestrune_predict::gloss")) {
      continue;
    }
    for (const auto& field : record.fields) {
      EXPECT_EQ(field.value.find("开发"), std::string::npos) << record.message;
    }
  }
}

TEST(GlossWorker, AnUnreadableReplyFillsNothing) {
  base::ScopedLogCapture logs;
  const Outcome outcome =
      run({word_at(0, "开发")}, Millis(5000), {{"```json\n{\"items\":[]}\n```", Millis(0)}});
  EXPECT_TRUE(outcome.results.empty());
  const auto done = logs->with_message("释义兜底完成");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(*done[0].field("filled"), "0");
}

TEST(GlossWorker, ClosingWhileABatchIsCollectedAsksNothing) {
  base::ScopedLogCapture logs;
  const Outcome outcome =
      run({word_at(0, "开发"), word_at(500, "测试")}, Millis(1000), {{glossing({}), Millis(0)}});
  EXPECT_TRUE(outcome.calls.empty());
  EXPECT_TRUE(logs->records().empty());
}

} // namespace
} // namespace kestrune::predict::gloss_worker_test
