/*
 * Turns sink calls into commands on the user-interface thread's channel, then wakes that thread.
 */
#include "apps/server/ui/ui_handle.h"

#include <utility>

namespace kestrune::server {

void send_ui_command(const UiHandle& handle, UiCommand command) {
  if (!handle.commands.send(std::move(command))) {
    return;
  }
  // The command is queued before the wake, so the woken thread finds it. A handle without a waker
  // only queues.
  if (handle.waker) {
    handle.waker->wake();
  }
}

void UiCandidateSink::show(Frame frame, ScreenRect caret) {
  send_ui_command(handle_, show_candidates_command(std::move(frame), caret));
}

void UiCandidateSink::hide() {
  send_ui_command(handle_, hide_candidates_command());
}

void UiStatusSink::update(StatusView view) {
  send_ui_command(handle_, update_status_command(std::move(view)));
}

void UiStatusSink::hide() {
  send_ui_command(handle_, hide_status_bar_command());
}

} // namespace kestrune::server
