/*
 * Turns console events into shutdown requests on the coordinator stored at install time. Windows
 * calls the handler on a separate thread, so blocking there leaves the main thread free to save.
 */
#include "apps/server/startup/shutdown_signals.h"

#include <windows.h>

#include "apps/server/startup/internal/console_control.h"

namespace kestrune::server {
namespace {

ShutdownCoordinator* console_coordinator = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
  return console_coordinator != nullptr &&
         internal::handle_console_control(*console_coordinator, event, kShutdownWaitLimit,
                                          std::chrono::seconds(2));
}

} // namespace

namespace internal {

bool handle_console_control(ShutdownCoordinator& coordinator, unsigned long event,
                            std::chrono::milliseconds limit, std::chrono::milliseconds grace) {
  switch (event) {
  case CTRL_C_EVENT:
  case CTRL_BREAK_EVENT:
    // Handled: the process goes on until the main loop has ended and saved.
    coordinator.request(ShutdownCause::Interrupt);
    return true;
  case CTRL_CLOSE_EVENT:
    // True is returned even when the wait ran out, since the event was still handled.
    request_and_wait(coordinator, ShutdownCause::ConsoleClose, limit, grace);
    return true;
  case CTRL_LOGOFF_EVENT:
  case CTRL_SHUTDOWN_EVENT:
    request_and_wait(coordinator, ShutdownCause::SessionEnd, limit, grace);
    return true;
  default:
    // False passes the event on to the next handler in the process.
    return false;
  }
}

} // namespace internal

void install_shutdown_handlers(ShutdownCoordinator& coordinator) {
  // Set before registering, because an event may arrive as soon as the handler is known.
  console_coordinator = &coordinator;
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

// Nothing to start, as Windows supplies the thread that runs the handler.
void start_shutdown_watch(ShutdownCoordinator&) {}

} // namespace kestrune::server
