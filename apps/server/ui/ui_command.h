// UiCommand: what the dispatcher asks of the user-interface thread — show a frame beside the
// caret, hide the candidate window, show the status bar with a view, hide it. Each command owns
// its payload; the thread performs them strictly in the order sent.
#pragma once

#include <variant>

#include "apps/server/ipc/client_message.h"
#include "apps/server/ipc/frame.h"
#include "apps/server/ui/sinks.h"

namespace kestrune::server {

struct UiCommand {
  struct ShowCandidates {
    Frame frame;
    ScreenRect rect; // the caret
  };
  struct HideCandidates {};
  struct UpdateStatus {
    StatusView view;
  };
  struct HideStatusBar {};

  std::variant<ShowCandidates, HideCandidates, UpdateStatus, HideStatusBar> kind;
};

UiCommand show_candidates_command(Frame frame, ScreenRect rect);
UiCommand hide_candidates_command();
UiCommand update_status_command(StatusView view);
UiCommand hide_status_bar_command();

// The two windows as the command interpreter drives them; each platform implements it on the
// user-interface thread. Without a status bar the two status operations do nothing.
class UiWindows {
public:
  virtual ~UiWindows() = default;
  virtual void show_candidates(const Frame& frame, const ScreenRect& rect) = 0;
  virtual void hide_candidates() = 0;
  virtual void update_status(const StatusView& view) = 0;
  virtual void hide_status_bar() = 0;
};

void perform_ui_command(UiWindows& windows, UiCommand command);

} // namespace kestrune::server
