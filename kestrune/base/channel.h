// Channel<T>: an unbounded queue of owned messages with many senders and one receiver, the only
// way long-lived threads talk to each other.
//
//   auto [tx, rx] = base::make_channel<Request>();
//   std::thread worker([tx] { tx.send(Request{...}); });   // Sender is copyable
//   while (auto request = rx.recv()) { ... }                 // nullopt once all senders are gone
//
// `send` returns false once the receiver is gone (the message is dropped). The receiver sees
// Disconnected only after every sender has been destroyed and the queue is drained. A
// WeakSender (Sender::weak) sends the same way but does not keep the channel open, for a
// thread that lives on after the receiver's work is done (a signal watcher).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kestrune::base {

enum class RecvError { Timeout, Disconnected };

namespace internal {

template <class T> struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};

} // namespace internal

template <class T> class Receiver;
template <class T> class WeakSender;

template <class T> class Sender {
public:
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // Queues `value`; false when the receiver has been destroyed.
  bool send(T value) const {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) {
        return false;
      }
      state_->queue.push_back(std::move(value));
    }
    state_->ready.notify_one();
    return true;
  }

  // A sending end that does not count among the senders.
  WeakSender<T> weak() const { return WeakSender<T>(state_); }

private:
  template <class U> friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Sender(std::shared_ptr<internal::ChannelState<T>> state) : state_(std::move(state)) {
    attach();
  }
  void attach() {
    if (!state_) {
      return;
    }
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) {
      return;
    }
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) {
      state_->ready.notify_all();
    }
  }

  std::shared_ptr<internal::ChannelState<T>> state_;
};

template <class T> class WeakSender {
public:
  WeakSender() = default;

  // Queues `value`; false when the receiver has been destroyed or the channel never existed.
  bool send(T value) const {
    const std::shared_ptr<internal::ChannelState<T>> state = state_.lock();
    if (!state) {
      return false;
    }
    {
      std::lock_guard lock(state->mutex);
      if (!state->receiver_alive) {
        return false;
      }
      state->queue.push_back(std::move(value));
    }
    state->ready.notify_one();
    return true;
  }

private:
  friend class Sender<T>;
  explicit WeakSender(const std::shared_ptr<internal::ChannelState<T>>& state) : state_(state) {}

  std::weak_ptr<internal::ChannelState<T>> state_;
};

template <class T> class Receiver {
public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Blocks for the next message; nullopt once the queue is empty and every sender is gone.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return pop(lock);
  }

  // The next message if one is queued; Timeout when none is, Disconnected when none is and
  // none can come.
  std::expected<T, RecvError> try_recv() {
    std::unique_lock lock(state_->mutex);
    return take(lock);
  }

  // Waits for the next message until `deadline`.
  template <class Clock, class Duration>
  std::expected<T, RecvError> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_until(lock, deadline,
                             [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(lock);
  }

  template <class Rep, class Period>
  std::expected<T, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
    return recv_until(std::chrono::steady_clock::now() + timeout);
  }

private:
  template <class U> friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Receiver(std::shared_ptr<internal::ChannelState<T>> state) : state_(std::move(state)) {}

  std::optional<T> pop(std::unique_lock<std::mutex>&) {
    if (state_->queue.empty()) {
      return std::nullopt;
    }
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }
  std::expected<T, RecvError> take(std::unique_lock<std::mutex>& lock) {
    if (auto value = pop(lock)) {
      return std::move(*value);
    }
    return std::unexpected(state_->senders == 0 ? RecvError::Disconnected : RecvError::Timeout);
  }
  void close() {
    if (!state_) {
      return;
    }
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue); // destroyed outside the lock
    }
  }

  std::shared_ptr<internal::ChannelState<T>> state_;
};

template <class T> std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<internal::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

} // namespace kestrune::base
