/*
 * Makes the two windows, installs the command drain, reports to the spawning thread and then pumps
 * messages until the loop ends. A sender's wake posts WM_APP to the candidate window; the loop, or
 * a window procedure while a modal loop runs, then calls drain_commands_now, which performs the
 * queued commands through Win32Windows. The drain is installed before the report goes out, because
 * commands can arrive as soon as the handle exists.
 */
#include "apps/server/ui/ui_thread.h"

#include <memory>
#include <optional>
#include <utility>

#include "apps/server/ui/internal/windows_win32.h"
#include "apps/server/ui/settings_launch.h"
#include "kestrune/base/log.h"

namespace kestrune::server {
namespace {

using internal::CandidateWindow;
using internal::StatusBar;

// Wakes the thread through its candidate window rather than the thread's own queue: the
// modal loops of DragDetect and of the status bar's move drop thread messages, but dispatch
// a window's.
class WindowWaker final : public UiWaker {
public:
  explicit WindowWaker(HWND window) : window_(window) {}
  // Posting does not wait for the window's thread, so a sender is not held up by a paint.
  void wake() const override { PostMessageW(window_, WM_APP, 0, 0); }

private:
  HWND window_;
};

class Win32Windows final : public UiWindows {
public:
  Win32Windows(const internal::Win32Display& display, CandidateWindow& candidates,
               StatusBar* status)
      : display_(display), candidates_(candidates), status_(status) {}

  void show_candidates(const Frame& frame, const ScreenRect& rect) override {
    // The frame goes into the model first, since the window is measured and painted from it.
    set_candidate_model(candidates_.state.model, frame);
    internal::show_candidate_window(candidates_, display_, rect);
  }
  void hide_candidates() override { ShowWindow(candidates_.window, SW_HIDE); }
  void update_status(const StatusView& view) override {
    if (status_ != nullptr) {
      internal::show_status_bar(*status_, display_, view);
    }
  }
  void hide_status_bar() override {
    if (status_ != nullptr) {
      ShowWindow(status_->window, SW_HIDE);
    }
  }

private:
  const internal::Win32Display& display_;
  CandidateWindow& candidates_;
  // Null when the status bar could not be made; status commands then do nothing.
  StatusBar* status_;
};

} // namespace

void ui_thread_main(base::Receiver<UiCommand> commands, UiReportSender report,
                    UiEventCallback callback) {
  // Ignored when the process already has its awareness.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const DWORD thread_id = GetCurrentThreadId();
  const internal::Win32Display display;

  auto candidates = internal::create_candidate_window(display);
  if (!candidates) {
    base::log_error(kUiTarget, "建候选窗口失败，Server 将不显示候选框",
                    {{"error", to_string(candidates.error())}});
    // The spawning thread is blocked on this report and turns the mark into E_FAIL. A missing
    // status bar, by contrast, is only logged.
    report.send(UiThreadReport{.failed = true});
    return;
  }
  std::unique_ptr<StatusBar> status;
  // The null argument selects the default way to open the settings.
  if (auto created = internal::create_status_bar(std::move(callback), display, nullptr)) {
    status = std::move(*created);
  } else {
    base::log_error(kUiTarget, "建悬浮状态条失败，将不显示状态条",
                    {{"error", to_string(created.error())}});
  }
  Win32Windows windows(display, **candidates, status.get());
  internal::set_command_drain([&] { drain_ui_commands(commands, windows); });

  const auto close_windows = [&] {
    // The drain refers to locals of this function, so it is removed before the windows go: a
    // message handled during their destruction must not perform commands on them.
    internal::set_command_drain(nullptr);
    if (status) {
      internal::destroy_status_bar(*status);
    }
    DestroyWindow((*candidates)->window);
    (*candidates)->image.reset();
  };
  auto waker = std::make_shared<const WindowWaker>((*candidates)->window);
  // Sending fails when nobody is left to receive the report; the windows are then taken down
  // again.
  if (!report.send(UiThreadReport{.failed = false, .thread_id = thread_id, .waker = waker})) {
    close_windows();
    return;
  }

  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 for an error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_APP) {
      internal::drain_commands_now();
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  close_windows();
}

} // namespace kestrune::server
