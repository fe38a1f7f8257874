// The user-interface thread "kestrune-candidates": it owns both windows and all their state and
// performs the commands of the channel in order. spawn_ui_thread starts it, waits for its
// start-up report (sent once the windows exist) and returns the handle; E_FAIL when the thread
// cannot start or its candidate window cannot be made.
//
//   auto handle = spawn_ui_thread([tx](UiEvent event) { forward_ui_event(tx, std::move(event)); });
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "apps/server/ui/status_bar_window.h"
#include "apps/server/ui/ui_command.h"
#include "apps/server/ui/ui_handle.h"
#include "apps/server/ui/windows_error.h"
#include "kestrune/base/channel.h"

namespace kestrune::server {

inline constexpr std::string_view kUiThreadName = "kestrune-candidates";
inline constexpr std::string_view kUiTarget = "kestrune_windows_server::ui";

// The start-up report: the thread's identifier and waker once its windows exist, or the
// failure mark (`failed`).
struct UiThreadReport {
  bool failed = false;
  std::uint32_t thread_id = 0;
  std::shared_ptr<const UiWaker> waker;
};
using UiReportSender = base::Sender<UiThreadReport>;

using UiThreadBody =
    std::function<void(base::Receiver<UiCommand>, UiReportSender, UiEventCallback)>;

std::expected<UiHandle, WindowsError> spawn_ui_thread(UiEventCallback callback);

// The same start with another thread body (the Linux stand-in's tests choose its options).
std::expected<UiHandle, WindowsError> spawn_ui_thread_with(UiEventCallback callback,
                                                           UiThreadBody body);

// The platform's thread body: makes the windows, reports, then runs until its loop ends.
void ui_thread_main(base::Receiver<UiCommand> commands, UiReportSender report,
                    UiEventCallback callback);

// Performs `first` (a command just received) and every command already queued, in order,
// without waiting, skipping frames that a later candidate command among them replaces; false
// once the channel is empty and has no sender left.
bool drain_ui_commands(base::Receiver<UiCommand>& commands, UiWindows& windows,
                       std::optional<UiCommand> first = std::nullopt);

} // namespace kestrune::server
