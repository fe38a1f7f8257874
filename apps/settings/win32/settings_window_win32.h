// The settings window: the navigation pane with the nine pages on the left and the page,
// drawn by the Renderer, in a scrolling panel on the right. It owns the Settings state and
// applies messages one at a time on its own thread: control events, the pane's selection and
// results of background tasks are queued and handled by a posted message, so a message is
// never handled inside another (a result that arrives while the file dialog of an import is
// open waits until the dialog has closed).
//
//   auto window = SettingsWindow::create(Settings::create(), services, SW_SHOWDEFAULT);
//   while (GetMessageW(&msg, nullptr, 0, 0) > 0) { ... }
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/settings/core/dictionary_rows.h"
#include "apps/settings/core/element.h"
#include "apps/settings/core/services.h"
#include "apps/settings/core/settings.h"
#include "apps/settings/win32/renderer_win32.h"
#include "kestrune/base/clock.h"

namespace kestrune::settings::win32 {

// The messages the window posts itself.
inline constexpr UINT kDrainMessage = WM_APP + 1; // queued messages wait to be handled
inline constexpr UINT kTaskMessage = WM_APP + 2;  // a background task has ended

// The results of background tasks on their way to the window.
class TaskInbox {
public:
  explicit TaskInbox(HWND window) : window_(window) {}
  void push(SettingsMessage message);
  std::vector<SettingsMessage> take();
  void close() { closing_ = true; }
  bool closing() const { return closing_; }

private:
  HWND window_;
  std::mutex mutex_;
  std::deque<SettingsMessage> messages_;
  std::atomic<bool> closing_{false};
};

// Runs each task on a thread of its own; its message comes back through the inbox. A task
// asks the cancel check once the window is closing.
class WindowTaskRunner final : public TaskRunner {
public:
  explicit WindowTaskRunner(std::shared_ptr<TaskInbox> inbox) : inbox_(std::move(inbox)) {}
  void spawn(BackgroundTask task) override;

private:
  std::shared_ptr<TaskInbox> inbox_;
};

struct WindowServices {
  ProcessLauncher& processes;
  FileDialog& file_dialog;
  ErrorLines& errors;
  const base::Clock& clock;
  std::optional<std::filesystem::path> data_root;
  // The program ends its message loop when the window closes; tests keep theirs.
  bool quit_on_close = false;
};

class SettingsWindow {
public:
  static std::expected<std::unique_ptr<SettingsWindow>, std::string>
  create(Settings settings, WindowServices services, int show);
  ~SettingsWindow();
  SettingsWindow(const SettingsWindow&) = delete;
  SettingsWindow& operator=(const SettingsWindow&) = delete;

  HWND hwnd() const { return window_; }
  HWND navigation() const { return navigation_; }
  HWND page() const { return page_; }
  const Settings& settings() const { return settings_; }
  Renderer& renderer() { return *renderer_; }
  // The control of the element with `key` on the page shown.
  HWND control(std::string_view key) const { return renderer_->find(key); }
  // The key of the page shown ("page:general").
  const std::string& page_key() const { return page_key_; }
  // Messages handled so far.
  std::size_t handled() const { return handled_; }

  // Queues a message; it is handled once the thread's message loop runs again.
  void dispatch(SettingsMessage message);
  const std::shared_ptr<TaskInbox>& inbox() const { return inbox_; }

private:
  SettingsWindow(Settings settings, WindowServices services);
  static LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK page_proc(HWND, UINT, WPARAM, LPARAM);
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT on_page_message(UINT message, WPARAM wparam, LPARAM lparam);
  void drain();
  void render();
  void place_children();
  void set_dpi(UINT dpi);
  void draw_item(const DRAWITEMSTRUCT& item);
  void paint_pane();
  void scroll_page(int position);

  Settings settings_;
  WindowServices services_;
  std::shared_ptr<TaskInbox> inbox_;
  std::unique_ptr<WindowTaskRunner> tasks_;
  std::unique_ptr<UpdateContext> update_context_;
  DictionaryRowCache dictionary_rows_;
  Fonts fonts_;
  HWND window_ = nullptr;
  HWND navigation_ = nullptr;
  HWND page_ = nullptr;
  std::unique_ptr<Renderer> renderer_;
  std::deque<SettingsMessage> queue_;
  bool drain_posted_ = false;
  bool updating_ = false;
  std::size_t handled_ = 0;
  std::string title_;
  std::string page_key_;
  // The navigation items as last drawn: label, icon glyph and page id.
  struct PaneItem {
    std::wstring label;
    wchar_t glyph = 0;
    std::string tag;
    friend bool operator==(const PaneItem&, const PaneItem&) = default;
  };
  std::vector<PaneItem> pane_items_;
  std::optional<Handler> pane_handler_;
  bool icon_font_ = false;
  HBRUSH background_ = nullptr;
};

} // namespace kestrune::settings::win32
