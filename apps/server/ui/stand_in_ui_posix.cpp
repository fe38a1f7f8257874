/*
 * Runs the user-interface thread on Linux: it paints the candidate window and the status bar into
 * memory, shows them on an X display if one opens, and can save each paint as a PNG. Commands
 * arrive through a channel and are drained into StandInUi, which plans a layout, paints the
 * window's kept surface and then presents, dumps and reports the image. With a display, the loop
 * also waits for pointer and expose events, which drive dragging, clicks and repainting. Without
 * one, it blocks on the channel alone.
 */
#include "apps/server/ui/internal/stand_in_ui.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "apps/server/ui/candidate_window.h"
#include "apps/server/ui/internal/freetype_text.h"
#include "apps/server/ui/internal/png_file.h"
#include "apps/server/ui/internal/x11_display.h"
#include "apps/server/ui/kept_surface.h"
#include "apps/server/ui/pixel_canvas.h"
#include "apps/server/ui/settings_launch.h"
#include "apps/server/ui/status_bar_window.h"
#include "kestrune/base/env.h"
#include "kestrune/base/log.h"
#include "kestrune/base/path.h"

namespace kestrune::server::internal {
namespace {

// These ids go to the layout planning only; StandInDisplay answers alike for both, and X events
// are matched by the X window id instead.
constexpr WindowId kCandidateWindow = 1;
constexpr WindowId kStatusWindow = 2;
// How far the pointer moves before a press on the status bar becomes a drag (SM_CXDRAG).
constexpr std::int32_t kDragThreshold = 4;

// Without an X display the windows live on an imagined 1920 × 1080 screen at 96 DPI.
class StandInDisplay final : public DisplayEnvironment {
public:
  explicit StandInDisplay(const X11Display* x11) : x11_(x11) {}
  std::optional<ScreenRect> work_area_near(ScreenPoint) const override { return area(); }
  std::optional<ScreenRect> primary_work_area() const override { return area(); }
  std::uint32_t system_dpi() const override { return kDefaultDpi; }
  std::uint32_t window_dpi(WindowId) const override { return kDefaultDpi; }
  std::optional<std::uint32_t> apps_use_light_theme() const override { return std::nullopt; }

private:
  std::optional<ScreenRect> area() const {
    return x11_ ? x11_->work_area() : std::optional<ScreenRect>(ScreenRect{0, 0, 1920, 1080});
  }
  const X11Display* x11_;
};

class EventFdWaker final : public UiWaker {
public:
  // Non-blocking, so that clear() returns at once when nobody has woken the thread.
  EventFdWaker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~EventFdWaker() override {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  void wake() const override {
    const std::uint64_t one = 1;
    // A full counter already wakes the thread.
    [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
  }
  // One read takes the whole counter back to zero, so three wakes need only one clear.
  void clear() const {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(fd_, &count, sizeof count);
  }
  int fd() const { return fd_; }

private:
  int fd_;
};

// The channel itself wakes a thread that blocks on it.
class ChannelWaker final : public UiWaker {
public:
  void wake() const override {}
};

struct StandInWindow {
  std::string_view name;
  // Set for both windows when there is a display and for neither otherwise, so a check of `x11_`
  // is enough before dereferencing it.
  std::optional<std::uint64_t> x11_window;
  KeptSurface<PixelSurface> surface;
  // Points into the memory of `surface` and must be forgotten when a failed paint releases that.
  std::optional<PixelView> image; // the last image shown: the top-left part of `surface`
  // The top-left corner on the screen, set by each successful paint and by dragging.
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint64_t painted = 0;
  // Set at the first failed dump, so that a folder that cannot be written gives one warning per
  // window and not one per paint.
  bool dump_failed = false;
};

class StandInUi final : public UiWindows {
public:
  StandInUi(StandInOptions options, UiEventCallback callback, X11Display* x11)
      : options_(std::move(options)), callback_(std::move(callback)), x11_(x11), display_(x11),
        candidates_(new_candidate_window_state(display_)), status_(new_status_bar_state(display_)) {
    candidate_window_.name = "candidates";
    status_window_.name = "status";
    if (x11_) {
      candidate_window_.x11_window = x11_->create_window();
      // A click in the shadow band left of the first cell acts on the mode cell.
      status_window_.x11_window = x11_->create_window(WindowInput::WholeWindow);
    }
    if (options_.dump_folder) {
      std::error_code error;
      std::filesystem::create_directories(*options_.dump_folder, error);
    }
  }
  ~StandInUi() override {
    if (x11_) {
      x11_->destroy_window(*candidate_window_.x11_window);
      x11_->destroy_window(*status_window_.x11_window);
    }
  }
  StandInUi(const StandInUi&) = delete;
  StandInUi& operator=(const StandInUi&) = delete;

  bool has_fonts() const { return text_.has_fonts(); }

  void show_candidates(const Frame& frame, const ScreenRect& rect) override {
    set_candidate_model(candidates_.model, frame);
    const auto plan = plan_candidate_show(candidates_, display_, kCandidateWindow, rect, text_);
    if (!plan) {
      hide(candidate_window_);
      return;
    }
    // The painter captures the plan by reference, which holds because paint() runs it before
    // returning.
    paint(candidate_window_, plan->paint, [&](Canvas& canvas, const Rect&) {
      paint_candidates(plan->model, plan->layout, canvas, text_);
    });
  }

  void hide_candidates() override { hide(candidate_window_); }

  void update_status(const StatusView& view) override {
    const auto plan = plan_status_show(status_, view, display_, kStatusWindow, text_);
    if (!plan) {
      hide(status_window_);
      return;
    }
    const UiStyle& style = *status_.style;
    paint(status_window_, plan->paint, [&](Canvas& canvas, const Rect&) {
      paint_status_bar(plan->layout, style.palette.dim, style.inset / 2, canvas);
    });
  }

  void hide_status_bar() override { hide(status_window_); }

  void handle(const PointerEvent& event) {
    StandInWindow* window = window_of(event.window);
    if (window == nullptr) {
      return;
    }
    // The kept image is put up again as it is, with no new layout. Before the first paint, or
    // after a failed one, there is nothing to show.
    if (event.kind == PointerEvent::Kind::Exposed) {
      if (window->image) {
        x11_->repaint(*window->x11_window, *window->image);
      }
      return;
    }
    if (window != &status_window_) {
      return; // the candidate window reacts to no input
    }
    switch (event.kind) {
    case PointerEvent::Kind::Press:
      // The window's place is remembered with the pointer's, so each motion is measured from the
      // press and rounding or skipped events add up to no drift.
      press_ = Press{event.x, event.root_x, event.root_y, window->x, window->y, false};
      break;
    case PointerEvent::Kind::Motion:
      if (press_) {
        const std::int32_t dx = event.root_x - press_->root_x;
        const std::int32_t dy = event.root_y - press_->root_y;
        // A move of 4 pixels is still a click, 5 starts a drag. Once set, `dragging` stays set,
        // even if the pointer comes back to where it began.
        if (std::abs(dx) > kDragThreshold || std::abs(dy) > kDragThreshold) {
          press_->dragging = true;
        }
        if (press_->dragging) {
          // Pressed at root x 500 with the window at 300, a pointer now at 520 puts the window at
          // 320.
          window->x = press_->window_x + dx;
          window->y = press_->window_y + dy;
          x11_->move(*window->x11_window, window->x, window->y);
        }
      }
      break;
    case PointerEvent::Kind::Release:
      if (press_ && press_->dragging) {
        status_bar_moved(status_, window->x, window->y, callback_);
      } else if (press_) {
        // The click counts where the button went down; the pointer may have moved a few pixels
        // since without starting a drag.
        status_bar_click(status_, press_->x, callback_, open_settings_program);
      }
      press_.reset();
      break;
    case PointerEvent::Kind::Exposed:
      break;
    }
  }

private:
  struct Press {
    std::int32_t x;
    std::int32_t root_x;
    std::int32_t root_y;
    std::int32_t window_x;
    std::int32_t window_y;
    bool dragging;
  };

  StandInWindow* window_of(std::uint64_t x11_window) {
    for (StandInWindow* window : {&candidate_window_, &status_window_}) {
      // An empty optional equals no id, so a window without an X counterpart is not matched.
      if (window->x11_window == x11_window) {
        return window;
      }
    }
    return nullptr;
  }

  // Makes one image and hands it on. Position and image are recorded before presenting, since the
  // X window, the dump and the callback all read them from `window`. Any failure before that hides
  // the window, so no outdated content stays up.
  void paint(StandInWindow& window, const LayeredPaint& request, const ContentPainter& painter) {
    auto surface =
        window.surface.for_paint(request.window_width, request.window_height, new_pixel_surface);
    if (!surface) {
      fail_paint(window);
      return;
    }
    const PixelView pixels =
        (*surface)->view().top_left(request.window_width, request.window_height);
    PixelCanvas canvas(pixels, request.margin, text_);
    if (!paint_layered_pixels(pixels, canvas, request, painter)) {
      fail_paint(window);
      return;
    }
    window.image = pixels;
    window.x = request.window_x;
    window.y = request.window_y;
    ++window.painted;
    if (x11_) {
      x11_->present(*window.x11_window, *window.image, window.x, window.y);
    }
    dump(window);
    if (options_.on_paint) {
      options_.on_paint(PaintedWindow{window.name, *window.image, request});
    }
  }

  void dump(StandInWindow& window) {
    if (!options_.dump_folder) {
      return;
    }
    char number[24];
    // The first paint of the candidate window gives "candidates-000001.png"; the zeros keep the
    // files in paint order when sorted by name.
    std::snprintf(number, sizeof number, "-%06llu.png",
                  static_cast<unsigned long long>(window.painted));
    const auto path = *options_.dump_folder / (std::string(window.name) + number);
    if (auto written = write_png(path, *window.image); !written && !window.dump_failed) {
      window.dump_failed = true;
      base::log_warn(kUiTarget, "窗口图片写不进去", {{"error", written.error()}});
    }
  }

  // The window is hidden, and its last image, which may have gone with the kept surface, is
  // forgotten.
  void fail_paint(StandInWindow& window) {
    // Hidden first, because hide() does nothing once the image is gone.
    hide(window);
    window.image.reset();
  }

  void hide(StandInWindow& window) {
    // An image means the window has been presented at some time. It is kept after hiding, so
    // hiding twice just repeats the X call.
    if (x11_ && window.image) {
      x11_->hide(*window.x11_window);
    }
  }

  StandInOptions options_;
  UiEventCallback callback_;
  X11Display* x11_;
  // Declared before the two window states, because members are initialised in this order and both
  // states are made from it.
  StandInDisplay display_;
  FreeTypeText text_;
  CandidateWindowState candidates_;
  StatusBarState status_;
  StandInWindow candidate_window_;
  StandInWindow status_window_;
  // The press under way on the status bar; empty between a release and the next press, when motion
  // is ignored.
  std::optional<Press> press_;
};

std::uint32_t current_thread_id() {
  return static_cast<std::uint32_t>(::syscall(SYS_gettid));
}

void run_headless(StandInUi& ui, base::Receiver<UiCommand>& commands) {
  // The channel's own wait; the loop ends when no sender is left, since nothing can come then.
  while (auto command = commands.recv()) {
    // The command already received is passed along, since recv() has taken it out of the channel.
    drain_ui_commands(commands, ui, std::move(*command));
  }
}

void run_on_display(StandInUi& ui, X11Display& x11, const EventFdWaker& waker,
                    base::Receiver<UiCommand>& commands) {
  bool senders_left = true;
  while (true) {
    if (senders_left) {
      // Cleared before draining: a wake that comes during the drain then leaves the counter above
      // zero and poll returns at once. Cleared afterwards, it could be lost and its command left
      // waiting.
      waker.clear();
      senders_left = drain_ui_commands(commands, ui);
    }
    for (const PointerEvent& event : x11.take_events()) {
      ui.handle(event);
    }
    // The display comes first so that a count of 1 leaves out the waker once no sender is left.
    // The results are not examined: whatever ended the wait, the loop goes through both sources
    // again.
    pollfd waiting[2] = {{x11.fd(), POLLIN, 0}, {waker.fd(), POLLIN, 0}};
    if (::poll(waiting, senders_left ? 2 : 1, -1) < 0 && errno != EINTR) {
      return;
    }
  }
}

} // namespace

StandInOptions stand_in_options_from_environment() {
  StandInOptions options;
  const auto display = base::get_env("DISPLAY");
  // An empty DISPLAY counts as none.
  options.use_display = display && !display->empty();
  if (const auto folder = base::get_env(kUiDumpVariable); folder && !folder->empty()) {
    options.dump_folder = base::path_from_utf8(*folder);
  }
  return options;
}

void stand_in_ui_thread_main(StandInOptions options, base::Receiver<UiCommand> commands,
                             UiReportSender report, UiEventCallback callback) {
  // Must be read on this thread, as the kernel's id belongs to the calling thread.
  const std::uint32_t thread_id = current_thread_id();
  // Declared before `ui`, so it is destroyed after it: the destructor of StandInUi still uses the
  // display to destroy its windows.
  std::unique_ptr<X11Display> x11;
  if (options.use_display) {
    x11 = X11Display::open();
    if (!x11) {
      base::log_warn(kUiTarget, "连不上 X 显示，候选框只画不显示",
                     {{"display", base::get_env("DISPLAY").value_or("")}});
    }
  }
  auto ui = std::make_unique<StandInUi>(std::move(options), std::move(callback), x11.get());
  if (!ui->has_fonts()) {
    base::log_warn(kUiTarget, "找不到中文字体，候选框不画文字",
                   {{"font", base::path_to_utf8(stand_in_font_files().front())}});
  }
  std::shared_ptr<const UiWaker> waker;
  // The same object as `waker`, kept under its own type because the loop needs clear() and fd().
  // Shared ownership keeps the descriptor open while any holder of the report's copy may still
  // wake it.
  std::shared_ptr<const EventFdWaker> event_waker;
  if (x11) {
    event_waker = std::make_shared<const EventFdWaker>();
    waker = event_waker;
  } else {
    waker = std::make_shared<const ChannelWaker>();
  }
  // Sent only once the windows exist and before the first command is taken.
  if (!report.send(UiThreadReport{.failed = false, .thread_id = thread_id, .waker = waker})) {
    return; // the starter stopped listening: the windows go with `ui`
  }
  if (x11) {
    run_on_display(*ui, *x11, *event_waker, commands);
  } else {
    run_headless(*ui, commands);
  }
}

} // namespace kestrune::server::internal
