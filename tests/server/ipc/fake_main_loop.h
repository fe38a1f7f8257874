// A stand-in for the server's main loop in tests of the pipe threads: on its own thread it
// answers every request with a given function and records what it handled, until the main
// channel is disconnected or its time limit passes (so a test never hangs on it).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "apps/server/ipc/main_message.h"
#include "kestrune/base/channel.h"

namespace kestrune::test_support {

class FakeMainLoop {
public:
  using Answer = std::function<std::optional<server::ServerMessage>(const server::ClientMessage&)>;

  FakeMainLoop(base::Receiver<server::MainMessage> receiver, Answer answer,
               std::chrono::milliseconds limit = std::chrono::seconds(20))
      : thread_(
            [this, receiver = std::move(receiver), answer = std::move(answer), limit]() mutable {
              const auto deadline = std::chrono::steady_clock::now() + limit;
              while (true) {
                auto message = receiver.recv_until(deadline);
                if (!message) {
                  if (message.error() == base::RecvError::Disconnected) {
                    disconnected_.store(true);
                  }
                  break;
                }
                if (auto* request = std::get_if<server::PipeRequest>(&message->kind)) {
                  {
                    std::lock_guard lock(mutex_);
                    handled_.push_back(request->message);
                  }
                  if (answer) {
                    request->reply.send(answer(request->message));
                  }
                  // With no answer function the request is dropped unanswered.
                }
              }
              done_.store(true);
            }) {}

  ~FakeMainLoop() { thread_.join(); }
  FakeMainLoop(const FakeMainLoop&) = delete;
  FakeMainLoop& operator=(const FakeMainLoop&) = delete;

  // Waits until the loop has ended; true when it ended because every sender was gone.
  bool wait_until_disconnected(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done_.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return disconnected_.load();
  }

  std::vector<server::ClientMessage> handled() const {
    std::lock_guard lock(mutex_);
    return handled_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<server::ClientMessage> handled_;
  std::atomic<bool> disconnected_{false};
  std::atomic<bool> done_{false};
  std::thread thread_; // last: starts once the members above exist
};

// Waits until `condition` holds or `limit` passes; returns whether it holds.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

} // namespace kestrune::test_support
