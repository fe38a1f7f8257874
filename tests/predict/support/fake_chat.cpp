/*
 * Stands in for the chat service so that a real ChatClient can run without a network. The
 * transport records the system and user message of each request, then plays the next scripted
 * answer and moves the shared fake clock by its delay. Callers keep the log pointer to inspect the
 * calls afterwards.
 */
#include "tests/predict/support/fake_chat.h"

#include <nlohmann/json.hpp>

#include "tests/support/loopback_server.h"

namespace kestrune::predict_fake {

// `clock_` is declared before `start_`, so it is already set when the start time is read from it.
FakeHttpClient::FakeHttpClient(std::shared_ptr<base::FakeClock> clock,
                               std::vector<FakeAnswer> answers, std::shared_ptr<Log> log)
    : clock_(std::move(clock)), start_(clock_->monotonic()),
      answers_(answers.begin(), answers.end()), log_(std::move(log)) {}

std::expected<predict::internal::HttpResponse, predict::internal::HttpError>
FakeHttpClient::post(const predict::internal::HttpRequest& request,
                     std::optional<std::chrono::milliseconds>) {
  const nlohmann::json body = nlohmann::json::parse(request.body);
  // Recorded before the script is checked, so a request beyond its end still shows up in the log.
  log_->calls.push_back(FakeCall{.at = since(*clock_, start_),
                                 .system = body["messages"][0]["content"],
                                 .user = body["messages"][1]["content"]});
  if (answers_.empty()) {
    return std::unexpected(predict::internal::HttpError{predict::internal::HttpError::Kind::Failed,
                                                        "the fake service has no more answers"});
  }
  FakeAnswer answer = std::move(answers_.front());
  answers_.pop_front();
  // The clock moves before the outcome is decided, so a failed connection takes its time too.
  clock_->advance(answer.takes);
  if (!answer.content) {
    return std::unexpected(predict::internal::HttpError{predict::internal::HttpError::Kind::Failed,
                                                        "connection refused"});
  }
  return predict::internal::HttpResponse{.status = 200,
                                         .body = test_support::chat_reply(*answer.content)};
}

predict::ChatClient fake_client(std::shared_ptr<base::FakeClock> clock,
                                std::vector<FakeAnswer> answers,
                                std::shared_ptr<FakeHttpClient::Log> log) {
  platform::PredictConfig config;
  config.base_url = "http://fake.invalid";
  // The clock is copied here and moved only below, so transport and client share one.
  auto transport = std::make_unique<FakeHttpClient>(clock, std::move(answers), std::move(log));
  return predict::new_chat_client(config, "sk-fake", std::move(transport), std::move(clock));
}

} // namespace kestrune::predict_fake
