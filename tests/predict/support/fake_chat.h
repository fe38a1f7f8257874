// A fake chat service and a timed script of requests, for the workers' loops without threads,
// sockets or sleeping: the script hands out requests at their times on a FakeClock and closes
// the channel at the end; the fake transport answers each chat request from a list, moving the
// clock on by the time the answer takes.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrune/base/channel.h"
#include "kestrune/base/clock.h"
#include "kestrune/predict/chat_client.h"
#include "kestrune/predict/internal/http_client.h"
#include "kestrune/predict/internal/inbox.h"

namespace kestrune::predict_fake {

using Millis = std::chrono::milliseconds;

// Time on the fake clock since the script started.
inline Millis since(const base::FakeClock& clock, predict::internal::MonotonicTime start) {
  return std::chrono::duration_cast<Millis>(clock.monotonic() - start);
}

template <class T> class ScriptedInbox final : public predict::internal::Inbox<T> {
public:
  struct Arrival {
    Millis at;
    T value;
  };

  // `arrivals` in time order; the channel closes at `closed_at`.
  ScriptedInbox(std::shared_ptr<base::FakeClock> clock, std::vector<Arrival> arrivals,
                Millis closed_at)
      : clock_(std::move(clock)), start_(clock_->monotonic()),
        arrivals_(std::make_move_iterator(arrivals.begin()),
                  std::make_move_iterator(arrivals.end())),
        closed_at_(closed_at) {}

  predict::internal::MonotonicTime now() const override { return clock_->monotonic(); }

  std::expected<T, base::RecvError>
  next(std::optional<predict::internal::MonotonicTime> deadline) override {
    const auto next_event = arrivals_.empty() ? start_ + closed_at_ : start_ + arrivals_.front().at;
    if (next_event > clock_->monotonic() && deadline && *deadline < next_event) {
      move_to(std::max(*deadline, clock_->monotonic()));
      return std::unexpected(base::RecvError::Timeout);
    }
    move_to(std::max(next_event, clock_->monotonic()));
    if (arrivals_.empty()) {
      return std::unexpected(base::RecvError::Disconnected);
    }
    T value = std::move(arrivals_.front().value);
    arrivals_.pop_front();
    return value;
  }

private:
  void move_to(predict::internal::MonotonicTime when) {
    clock_->advance(when - clock_->monotonic());
  }

  std::shared_ptr<base::FakeClock> clock_;
  predict::internal::MonotonicTime start_;
  std::deque<Arrival> arrivals_;
  Millis closed_at_;
};

// One answer of the fake service: a reply content (wrapped as a chat-completion response), or
// a transport failure; `takes` is how far the clock moves while it is "on the wire".
struct FakeAnswer {
  std::optional<std::string> content; // none: the connection fails
  Millis takes{0};
};

struct FakeCall {
  Millis at; // when the request went out
  std::string system;
  std::string user;
};

class FakeHttpClient final : public predict::internal::HttpClient {
public:
  struct Log {
    std::vector<FakeCall> calls;
  };

  FakeHttpClient(std::shared_ptr<base::FakeClock> clock, std::vector<FakeAnswer> answers,
                 std::shared_ptr<Log> log);

  std::expected<predict::internal::HttpResponse, predict::internal::HttpError>
  post(const predict::internal::HttpRequest& request,
       std::optional<std::chrono::milliseconds> time_limit) override;

private:
  std::shared_ptr<base::FakeClock> clock_;
  predict::internal::MonotonicTime start_;
  std::deque<FakeAnswer> answers_;
  std::shared_ptr<Log> log_;
};

// A client of the fake service on the fake clock, with the [predict] defaults.
predict::ChatClient fake_client(std::shared_ptr<base::FakeClock> clock,
                                std::vector<FakeAnswer> answers,
                                std::shared_ptr<FakeHttpClient::Log> log);

} // namespace kestrune::predict_fake
