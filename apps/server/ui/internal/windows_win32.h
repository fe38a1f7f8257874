// The two server windows on Windows: the display environment over the monitor, DPI and
// registry functions, the window classes "KestruneCandidateWindow" and "KestruneStatusBar",
// the candidate window and the status bar with their window procedures. All of it runs on the
// user-interface thread. Included only by *_win32.cpp files and the Windows tests.
#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "apps/server/ui/candidate_window.h"
#include "apps/server/ui/display_environment.h"
#include "apps/server/ui/internal/gdi_win32.h"
#include "apps/server/ui/status_bar_window.h"
#include "apps/server/ui/windows_error.h"

namespace kestrune::server::internal {

inline constexpr wchar_t kCandidateWindowClass[] = L"KestruneCandidateWindow";
inline constexpr wchar_t kStatusBarClass[] = L"KestruneStatusBar";

class Win32Display final : public DisplayEnvironment {
public:
  std::optional<ScreenRect> work_area_near(ScreenPoint point) const override;
  std::optional<ScreenRect> primary_work_area() const override;
  std::uint32_t system_dpi() const override;
  std::uint32_t window_dpi(WindowId window) const override;
  // HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize "AppsUseLightTheme".
  std::optional<std::uint32_t> apps_use_light_theme() const override;
};

inline WindowId window_id(HWND window) {
  return reinterpret_cast<WindowId>(window);
}

// Each class is registered once per process; a registration that failed (other than because
// the class exists) fails every later creation with E_FAIL.
bool register_candidate_window_class();
bool register_status_bar_class();

// What the window procedures call to perform the commands waiting: on WM_APP, and after the
// status bar's drag detection and move loop, whose modal loops keep the thread's own loop from
// seeing the wake-up. Set by the user-interface thread for its windows.
void set_command_drain(std::function<void()> drain);
void drain_commands_now();

struct CandidateWindow {
  HWND window = nullptr;
  CandidateWindowState state;
  FontCache fonts;
  KeptSurface<DibSurface> image; // what each paint draws in
};

std::expected<std::unique_ptr<CandidateWindow>, WindowsError>
create_candidate_window(const DisplayEnvironment& display);
// Lays out, places, paints and shows; hides when there is nothing to show or the paint fails.
void show_candidate_window(CandidateWindow& window, const DisplayEnvironment& display,
                           const ScreenRect& caret);
LRESULT CALLBACK candidate_window_proc(HWND window, UINT message, WPARAM w, LPARAM l);

// The part of the status bar the window procedure reaches through the thread's window table.
struct StatusBarShared {
  UiEventCallback callback;
  HWND window = nullptr;
  StatusBarState state;
  OpenSettings open_settings;
};

struct StatusBar {
  std::shared_ptr<StatusBarShared> shared;
  HWND window = nullptr;
  FontCache fonts;
  KeptSurface<DibSurface> image;
};

std::expected<std::unique_ptr<StatusBar>, WindowsError>
create_status_bar(UiEventCallback callback, const DisplayEnvironment& display,
                  OpenSettings open_settings);
void show_status_bar(StatusBar& bar, const DisplayEnvironment& display, const StatusView& view);
void destroy_status_bar(StatusBar& bar);
// The shared state of a status-bar window; none for a window that has no table entry.
std::shared_ptr<StatusBarShared> status_bar_state_for_window(HWND window);
LRESULT CALLBACK status_bar_window_proc(HWND window, UINT message, WPARAM w, LPARAM l);

} // namespace kestrune::server::internal
