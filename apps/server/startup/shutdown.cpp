/*
 * Keeps the first shutdown cause and a finished flag under one mutex, where threads asking for the
 * end meet the main thread. The cause goes out through the main channel, at once or on attach;
 * finish() later wakes the waiters.
 */
#include "apps/server/startup/shutdown.h"

#include <thread>
#include <utility>

namespace kestrune::server {

bool ShutdownCoordinator::request(ShutdownCause cause) {
  std::lock_guard lock(mutex_);
  if (cause_) {
    return false;
  }
  cause_ = cause;
  // Sending under the lock keeps attach() from slipping between storing the cause and sending it.
  if (main_) {
    sent_ = main_->send(MainMessage{ShutdownRequest{cause}});
  }
  return true;
}

void ShutdownCoordinator::attach(base::WeakSender<MainMessage> main) {
  std::lock_guard lock(mutex_);
  main_ = std::move(main);
  // A request made before attach left sent_ false, so it goes out here; one already sent is not
  // repeated.
  if (cause_ && !sent_) {
    sent_ = main_->send(MainMessage{ShutdownRequest{*cause_}});
  }
}

void ShutdownCoordinator::finish() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  finished_changed_.notify_all();
}

bool ShutdownCoordinator::requested() const {
  std::lock_guard lock(mutex_);
  return cause_.has_value();
}

bool ShutdownCoordinator::wait_finished(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate is tested before sleeping, so a finish() that came earlier returns true at once.
  return finished_changed_.wait_for(lock, limit, [&] { return finished_; });
}

ShutdownCoordinator& process_shutdown() {
  // Never destroyed: signal watchers and window procedures may still reach it while the
  // process ends.
  static ShutdownCoordinator* const coordinator = new ShutdownCoordinator();
  return *coordinator;
}

bool request_and_wait(ShutdownCoordinator& coordinator, ShutdownCause cause,
                      std::chrono::milliseconds limit, std::chrono::milliseconds grace) {
  // The result is ignored: a caller who was not first still waits for the same finish().
  coordinator.request(cause);
  if (!coordinator.wait_finished(limit)) {
    return false;
  }
  std::this_thread::sleep_for(grace);
  return true;
}

void end_user_session(std::chrono::milliseconds limit) {
  request_and_wait(process_shutdown(), ShutdownCause::SessionEnd, limit, std::chrono::seconds(2));
}

} // namespace kestrune::server
