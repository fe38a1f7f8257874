/*
 * Wraps each request to the user-interface windows in a command that owns its payload, and later
 * unwraps it into the matching UiWindows call.
 */
#include "apps/server/ui/ui_command.h"

#include <type_traits>
#include <utility>

namespace kestrune::server {

UiCommand show_candidates_command(Frame frame, ScreenRect rect) {
  return UiCommand{UiCommand::ShowCandidates{std::move(frame), rect}};
}

UiCommand hide_candidates_command() {
  return UiCommand{UiCommand::HideCandidates{}};
}

UiCommand update_status_command(StatusView view) {
  return UiCommand{UiCommand::UpdateStatus{std::move(view)}};
}

UiCommand hide_status_bar_command() {
  return UiCommand{UiCommand::HideStatusBar{}};
}

// The command is held by value, so the frame or view passed by reference lives only until this
// returns; an implementation that needs it longer must copy it.
void perform_ui_command(UiWindows& windows, UiCommand command) {
  std::visit(
      [&windows](auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, UiCommand::ShowCandidates>) {
          windows.show_candidates(kind.frame, kind.rect);
        } else if constexpr (std::is_same_v<Kind, UiCommand::HideCandidates>) {
          windows.hide_candidates();
        } else if constexpr (std::is_same_v<Kind, UiCommand::UpdateStatus>) {
          windows.update_status(kind.view);
        } else {
          // This branch takes whatever is left, so a new alternative without its own test would
          // hide the status bar.
          windows.hide_status_bar();
        }
      },
      command.kind);
}

} // namespace kestrune::server
