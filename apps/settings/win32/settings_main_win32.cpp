/*
 * Runs the settings program on one thread, from COM and common control setup through creating the
 * window to pumping its messages until WM_QUIT arrives.
 */
#include "apps/settings/win32/settings_main_win32.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include "apps/settings/launch/process_launcher.h"
#include "apps/settings/win32/file_dialog_win32.h"
#include "apps/settings/win32/settings_window_win32.h"
#include "kestrune/base/clock.h"
#include "kestrune/platform/data_root.h"

namespace kestrune::settings::win32 {

int settings_main() {
  StandardErrorLines errors;
  // The manifest asks for the same; this covers a copy of the program started without it.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // A failed CoInitializeEx must not be balanced by CoUninitialize, so this path returns early.
  if (FAILED(com)) {
    errors.line("设置界面启动失败: CoInitializeEx failed (HRESULT " +
                std::to_string(static_cast<unsigned long>(com)) + ")");
    return 0;
  }
  INITCOMMONCONTROLSEX controls{sizeof controls,
                                ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);

  SystemProcessLauncher launcher;
  CommonItemFileDialog dialog;
  base::SystemClock clock;
  {
    // The inner block destroys the window before CoUninitialize runs, while the services declared
    // above it still exist.
    auto window = SettingsWindow::create(
        Settings::create(),
        WindowServices{launcher, dialog, errors, clock, platform::find_data_root(), true},
        SW_SHOWDEFAULT);
    if (!window) {
      errors.line("设置界面启动失败: " + window.error());
    } else {
      dialog.set_owner((*window)->hwnd());
      MSG message;
      // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
      while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // IsDialogMessageW handles Tab and the arrow keys between controls; what it has handled
        // must not be dispatched again.
        if (!IsDialogMessageW((*window)->hwnd(), &message)) {
          TranslateMessage(&message);
          DispatchMessageW(&message);
        }
      }
    }
  }
  CoUninitialize();
  return 0;
}

} // namespace kestrune::settings::win32
