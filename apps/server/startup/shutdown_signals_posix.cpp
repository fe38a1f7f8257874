#include "apps/server/startup/shutdown_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <thread>

#include "kestrune/base/log.h"
#include "kestrune/base/thread_name.h"

namespace kestrune::server {
namespace {

constexpr std::string_view kTarget = "kestrune_server";

// The self-pipe: [0] read by the watcher, [1] written by the handler.
int signal_pipe[2] = {-1, -1};

// Only async-signal-safe work: one write that never blocks (a full pipe already holds a
// request), with errno kept for the interrupted code.
void on_shutdown_signal(int number) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

} // namespace

void install_shutdown_handlers(ShutdownCoordinator&) {
  if (::pipe2(signal_pipe, O_CLOEXEC) != 0) {
    return; // the signals keep ending the process as before
  }
  ::fcntl(signal_pipe[1], F_SETFL, ::fcntl(signal_pipe[1], F_GETFL) | O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = on_shutdown_signal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

void start_shutdown_watch(ShutdownCoordinator& coordinator) {
  if (signal_pipe[0] < 0) {
    return;
  }
  try {
    std::thread([&coordinator] {
      base::set_current_thread_name("kestrune-signals");
      for (;;) {
        unsigned char number = 0;
        const ssize_t n = ::read(signal_pipe[0], &number, 1);
        if (n < 0 && errno == EINTR) {
          continue;
        }
        if (n != 1) {
          return;
        }
        // Later signals find the request made and change nothing.
        coordinator.request(number == SIGINT ? ShutdownCause::Interrupt : ShutdownCause::Terminate);
      }
    }).detach();
  } catch (const std::exception& error) {
    base::log_warn(kTarget, "启动信号线程失败，信号将直接结束进程", {{"error", error.what()}});
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
  }
}

} // namespace kestrune::server
