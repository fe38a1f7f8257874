/*
 * Creates, shows and destroys the two layered windows and answers their messages and the display
 * queries. Showing either window follows one path: refresh the style, get its fonts, measure and
 * plan with a device context, paint the layered image, then show the window without activating it;
 * a failed step hides it instead. The drain, its re-entry flag and the table of status bars are
 * per thread, so they must be used on the thread that made the windows. Both window procedures
 * drain commands on WM_APP, which keeps commands moving while a modal loop runs.
 */
#include "apps/server/ui/internal/windows_win32.h"

#include <windowsx.h>

#include <mutex>
#include <unordered_map>
#include <utility>

#include "apps/server/startup/shutdown.h"
#include "apps/server/ui/settings_launch.h"

namespace kestrune::server::internal {
namespace {

// The outcome of registering one window class, kept so that later calls get the same answer
// without trying again.
struct ClassRegistration {
  std::once_flag once;
  bool failed = false;
};

ClassRegistration candidate_class;
ClassRegistration status_class;

bool register_class(ClassRegistration& registration, const wchar_t* name, WNDPROC procedure,
                    const wchar_t* cursor) {
  std::call_once(registration.once, [&] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, cursor);
    window_class.lpszClassName = name;
    // A class that is already registered under this name counts as success.
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      registration.failed = true;
    }
  });
  return !registration.failed;
}

// The window starts empty and hidden. It stays above ordinary windows, has no taskbar button, and
// a click does not activate it, so the focus stays with the application being typed into.
HWND create_layered_popup(const wchar_t* class_name, const wchar_t* title) {
  return CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST,
                         class_name, title, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

std::optional<ScreenRect> work_area_of(HMONITOR monitor) {
  MONITORINFO info{};
  // GetMonitorInfoW fails unless the size is filled in beforehand.
  info.cbSize = sizeof info;
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) {
    return std::nullopt;
  }
  // The work area leaves out the taskbar, and its coordinates can be negative on a monitor left of
  // or above the primary one.
  return ScreenRect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

thread_local std::function<void()> command_drain;
// True while a drain runs on this thread; drain_commands_now checks it against re-entry.
thread_local bool draining = false;

// The window table of this thread: status-bar windows and their shared state.
thread_local std::unordered_map<HWND, std::shared_ptr<StatusBarShared>> status_bars;

} // namespace

std::optional<ScreenRect> Win32Display::work_area_near(ScreenPoint point) const {
  // A point outside all monitors still gets the area of the nearest one.
  return work_area_of(MonitorFromPoint(POINT{point.x, point.y}, MONITOR_DEFAULTTONEAREST));
}

std::optional<ScreenRect> Win32Display::primary_work_area() const {
  return work_area_of(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

std::uint32_t Win32Display::system_dpi() const {
  return GetDpiForSystem();
}

std::uint32_t Win32Display::window_dpi(WindowId window) const {
  return GetDpiForWindow(reinterpret_cast<HWND>(window));
}

// Nothing is returned when the key or value is missing or is not a DWORD, and
// system_uses_dark_theme then decides for light.
std::optional<std::uint32_t> Win32Display::apps_use_light_theme() const {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER,
                    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                    KEY_READ, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  // `size` goes in as the room available and comes back as the bytes stored, hence the check of it
  // below.
  const LSTATUS read = RegQueryValueExW(key, L"AppsUseLightTheme", nullptr, &type,
                                        reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) {
    return std::nullopt;
  }
  return value;
}

bool register_candidate_window_class() {
  return register_class(candidate_class, kCandidateWindowClass, candidate_window_proc, IDC_ARROW);
}

bool register_status_bar_class() {
  return register_class(status_class, kStatusBarClass, status_bar_window_proc, IDC_HAND);
}

// An empty function switches draining off; WM_APP is then answered without any effect.
void set_command_drain(std::function<void()> drain) {
  command_drain = std::move(drain);
}

void drain_commands_now() {
  // A command performed from inside a drain never starts another one.
  if (draining || !command_drain) {
    return;
  }
  draining = true;
  command_drain();
  draining = false;
}

std::expected<std::unique_ptr<CandidateWindow>, WindowsError>
create_candidate_window(const DisplayEnvironment& display) {
  if (!register_candidate_window_class()) {
    return std::unexpected(e_fail());
  }
  auto window = std::make_unique<CandidateWindow>();
  window->state = new_candidate_window_state(display);
  window->window = create_layered_popup(kCandidateWindowClass, L"岚舟候选");
  if (window->window == nullptr) {
    return std::unexpected(last_windows_error());
  }
  return window;
}

void show_candidate_window(CandidateWindow& window, const DisplayEnvironment& display,
                           const ScreenRect& caret) {
  CandidateWindowState& state = window.state;
  // The style is refreshed before the fonts are looked up, so that measuring and painting both use
  // fonts of the current DPI and theme.
  refresh_candidate_style(state, display, window_id(window.window));
  const GdiFonts& fonts = window.fonts.fonts_for(*state.model.style);
  std::optional<CandidatePaintPlan> plan;
  // This device context serves for measuring only and is given back before the paint. Without one
  // there is no plan, and the window is hidden.
  if (HDC dc = GetDC(window.window); dc != nullptr) {
    const GdiTextMeasurer measurer(dc, fonts);
    plan = plan_candidate_show(state, display, window_id(window.window), caret, measurer);
    ReleaseDC(window.window, dc);
  }
  if (!plan) {
    ShowWindow(window.window, SW_HIDE);
    return;
  }
  // Held for the paint: a style replaced meanwhile stays alive until the paint is done.
  const std::shared_ptr<const UiStyle> style = state.model.style;
  const auto painted =
      paint_layered_window(window.window, window.image, plan->paint, fonts,
                           [&](Canvas& canvas, const TextMeasurer& measurer) {
                             paint_candidates(plan->model, plan->layout, canvas, measurer);
                           });
  // SW_SHOWNA shows the window without activating it. After a failed paint the window is hidden
  // rather than left with an old image.
  ShowWindow(window.window, painted ? SW_SHOWNA : SW_HIDE);
}

LRESULT CALLBACK candidate_window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
  // The thread's own loop takes WM_APP before dispatching it, so this case serves the modal loops,
  // which dispatch it here.
  case WM_APP:
    drain_commands_now();
    return 0;
  case WM_QUERYENDSESSION:
    return TRUE; // the end may still be called off: nothing ends yet
  case WM_ENDSESSION:
    // The session ends: the learning data are saved before this returns, since Windows may
    // end the process as soon as it has. (The candidate window, which exists as long as this
    // thread runs, answers for both windows.)
    if (w) {
      // `w` is zero when the session end was called off; the program then carries on.
      end_user_session();
    }
    return 0;
  default:
    return DefWindowProcW(window, message, w, l);
  }
}

std::expected<std::unique_ptr<StatusBar>, WindowsError>
create_status_bar(UiEventCallback callback, const DisplayEnvironment& display,
                  OpenSettings open_settings) {
  if (!register_status_bar_class()) {
    return std::unexpected(e_fail());
  }
  HWND window = create_layered_popup(kStatusBarClass, L"岚舟状态条");
  if (window == nullptr) {
    return std::unexpected(last_windows_error());
  }
  auto shared = std::make_shared<StatusBarShared>();
  shared->callback = std::move(callback);
  shared->window = window;
  shared->state = new_status_bar_state(display);
  shared->open_settings =
      open_settings ? std::move(open_settings) : OpenSettings(open_settings_program);
  // The table entry is made after the window exists, so messages sent during creation find no
  // state. The table and the bar share ownership of it.
  status_bars[window] = shared;
  auto bar = std::make_unique<StatusBar>();
  bar->shared = std::move(shared);
  bar->window = window;
  return bar;
}

void show_status_bar(StatusBar& bar, const DisplayEnvironment& display, const StatusView& view) {
  StatusBarState& state = bar.shared->state;
  refresh_status_style(state, view, display, window_id(bar.window));
  const GdiFonts& fonts = bar.fonts.fonts_for(*state.style);
  std::optional<StatusPaintPlan> plan;
  if (HDC dc = GetDC(bar.window); dc != nullptr) {
    const GdiTextMeasurer measurer(dc, fonts);
    plan = plan_status_show(state, view, display, window_id(bar.window), measurer);
    ReleaseDC(bar.window, dc);
  }
  if (!plan) {
    ShowWindow(bar.window, SW_HIDE);
    return;
  }
  // Held for the paint, as for the candidate window, and read by the paint itself. The inset is
  // halved in whole pixels: 8 at 96 DPI becomes 4.
  const std::shared_ptr<const UiStyle> style = state.style;
  const auto painted = paint_layered_window(
      bar.window, bar.image, plan->paint, fonts, [&](Canvas& canvas, const TextMeasurer&) {
        paint_status_bar(plan->layout, style->palette.dim, style->inset / 2, canvas);
      });
  ShowWindow(bar.window, painted ? SW_SHOWNA : SW_HIDE);
}

void destroy_status_bar(StatusBar& bar) {
  // The entry goes first, so that messages sent by DestroyWindow no longer find the state.
  status_bars.erase(bar.window);
  DestroyWindow(bar.window);
  bar.window = nullptr;
  bar.image.reset();
}

// Returns a shared pointer, so a handler's state stays alive even if the bar is destroyed while
// the handler runs. Null for a window not in the table.
std::shared_ptr<StatusBarShared> status_bar_state_for_window(HWND window) {
  const auto found = status_bars.find(window);
  return found == status_bars.end() ? nullptr : found->second;
}

LRESULT CALLBACK status_bar_window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
  case WM_APP:
    drain_commands_now();
    return 0;
  case WM_MOUSEACTIVATE:
    // The click is still delivered, but the application being typed into stays active.
    return MA_NOACTIVATE;
  case WM_NCHITTEST:
    // The whole window counts as client area, so a press arrives as WM_LBUTTONDOWN and that case
    // can tell a click from a drag.
    return HTCLIENT;
  case WM_LBUTTONDOWN: {
    POINT cursor{0, 0};
    if (!GetCursorPos(&cursor)) {
      cursor = POINT{0, 0};
    }
    // DragDetect runs its own message loop and returns true once the pointer leaves a small
    // rectangle around the start with the button held. It takes screen coordinates, which is why
    // the position comes from GetCursorPos and not from `l`.
    if (DragDetect(window, cursor)) {
      // DragDetect may leave the mouse captured, and the move loop needs the capture for itself.
      // HTCAPTION then makes Windows move the window as if it were held by a title bar.
      ReleaseCapture();
      // The system's move loop; WM_EXITSIZEMOVE reports where it ended.
      SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    } else if (auto shared = status_bar_state_for_window(window)) {
      // The click position is relative to the window; GET_X_LPARAM keeps its sign.
      status_bar_click(shared->state, GET_X_LPARAM(l), shared->callback, shared->open_settings);
    }
    // Commands that came in during the modal loops.
    drain_commands_now();
    return 0;
  }
  case WM_EXITSIZEMOVE: {
    if (auto shared = status_bar_state_for_window(window)) {
      RECT rect{};
      if (GetWindowRect(window, &rect)) {
        // The position handed on is the window's top left corner in screen coordinates.
        status_bar_moved(shared->state, rect.left, rect.top, shared->callback);
      }
    }
    drain_commands_now();
    return 0;
  }
  default:
    return DefWindowProcW(window, message, w, l);
  }
}

} // namespace kestrune::server::internal
