// Where a cloud worker waits for its requests: the receiving end of its channel together with
// the clock its deadlines are read from. The workers see only this interface, so tests can
// play a timed script of requests against a fake clock instead of sleeping.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <utility>

#include "kestrune/base/channel.h"
#include "kestrune/predict/internal/deadline.h"

namespace kestrune::predict::internal {

template <class T> class Inbox {
public:
  virtual ~Inbox() = default;

  virtual MonotonicTime now() const = 0;
  // The next request. One already waiting is returned at once, whatever the deadline;
  // otherwise this waits until `deadline` (none: without a limit). Timeout when the deadline
  // passed first; Disconnected once the queue is empty and no request can come any more.
  virtual std::expected<T, base::RecvError> next(std::optional<MonotonicTime> deadline) = 0;
};

// The real inbox: a channel and the monotonic clock.
template <class T> class ChannelInbox final : public Inbox<T> {
public:
  explicit ChannelInbox(base::Receiver<T> receiver) : receiver_(std::move(receiver)) {}

  MonotonicTime now() const override { return std::chrono::steady_clock::now(); }

  std::expected<T, base::RecvError> next(std::optional<MonotonicTime> deadline) override {
    if (deadline) {
      return receiver_.recv_until(*deadline);
    }
    if (auto value = receiver_.recv()) {
      return std::move(*value);
    }
    return std::unexpected(base::RecvError::Disconnected);
  }

private:
  base::Receiver<T> receiver_;
};

} // namespace kestrune::predict::internal
