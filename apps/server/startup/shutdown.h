// Ending the server from outside its pipe without losing what it learned. A signal (Linux), a
// console control event or the end of the user's session (Windows) asks the main loop to end;
// the loop ends as its normal end does, and start-up's end saves the learning data and the
// input log once, flushes the log and ends the process with exit code 0. Further requests
// change nothing, so a second Ctrl-C during the save does not cut it short.
//
//   install_shutdown_handlers(process_shutdown());     // first thing in server_main
//   process_shutdown().attach(main_tx.weak());          // once the main channel exists
//   ...the main loop ends on the ShutdownRequest...
//   engine.save_learning_data(); flush the log;
//   process_shutdown().finish();                       // the process ends right after
//
// The user-interface thread's window procedure hands the end of the session over with
// end_user_session (below).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "apps/server/ipc/main_message.h"
#include "kestrune/base/channel.h"

namespace kestrune::server {

// How long the end of a session or a closing console waits for the save before it lets the
// system end the process anyway.
inline constexpr std::chrono::seconds kShutdownWaitLimit{10};

class ShutdownCoordinator {
public:
  // The first call asks the main loop to end (at once, or as soon as a channel is attached)
  // and returns true; later calls return false and change nothing. Safe from any thread (not
  // from a signal handler).
  bool request(ShutdownCause cause);
  // Requests reach the main loop through `main` from now on; one made before is sent now.
  void attach(base::WeakSender<MainMessage> main);
  // The learning data are saved and the log is flushed: the process is about to end.
  void finish();

  bool requested() const;
  // Blocks until finish() or until `limit` has passed; true when finish() came.
  bool wait_finished(std::chrono::milliseconds limit);

private:
  mutable std::mutex mutex_;
  std::condition_variable finished_changed_;
  std::optional<base::WeakSender<MainMessage>> main_;
  std::optional<ShutdownCause> cause_;
  bool sent_ = false;
  bool finished_ = false;
};

// The process's coordinator, which the signal handlers and the window procedure reach.
ShutdownCoordinator& process_shutdown();

// The end of the user's session, for the user-interface thread's window procedure, which
// Windows may end with the process as soon as WM_ENDSESSION returns:
//
//   case WM_QUERYENDSESSION: return TRUE;           // the end may still be called off
//   case WM_ENDSESSION:
//     if (wparam) end_user_session();               // saves, then the process ends
//     return 0;
//
// Asks the server to end and blocks until the save is done and the process ends, or until
// `limit` passes with the main thread still busy.
void end_user_session(std::chrono::milliseconds limit = kShutdownWaitLimit);

// What end_user_session and a closing console do with a coordinator: request, then wait for
// finish(); once it came, wait `grace` more, in which the process normally ends, so the
// system does not end it first with an exit code of its own. False when the save did not
// finish within `limit`.
bool request_and_wait(ShutdownCoordinator& coordinator, ShutdownCause cause,
                      std::chrono::milliseconds limit, std::chrono::milliseconds grace);

} // namespace kestrune::server
