/*
 * Hosts the settings state in a native window with an owner-drawn navigation list on the left and
 * a scrolling page on the right. Events from the list and the page's controls become messages in a
 * queue, which a posted window message drains on the UI thread; each drained batch updates the
 * state and then renders it once. Background tasks run on detached threads and hand their results
 * over through a locked inbox, from which they join the same queue. The queue itself has no lock,
 * so only the UI thread may dispatch to it. Both window procedures find their object through
 * GWLP_USERDATA and fall back to the default procedure while it is unset.
 */
#include "apps/settings/win32/settings_window_win32.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "apps/settings/win32/win32_text.h"
#include "kestrune/base/thread_name.h"

namespace kestrune::settings::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"KestruneSettingsWindow";
constexpr wchar_t kPageClass[] = L"KestruneSettingsPage";
constexpr wchar_t kIconFace[] = L"Segoe MDL2 Assets";

// Sizes here are in device-independent pixels and go through scale() before use; width and height
// are those of the client area, without the frame.
constexpr double kWindowWidth = 940;
constexpr double kWindowHeight = 680;
constexpr double kPaneTitleHeight = 56;
constexpr double kPaneItemHeight = 40;
constexpr double kPaneTitleSize = 20;
constexpr int kNavigationId = 10;

// The wheel moves the page by three lines of the body text.
constexpr double kWheelStep = 60;

// Call this directly after the failing function, since another API call may replace the thread's
// last error. The code is read before the string is built for the same reason.
std::string last_error_text(std::string_view what) {
  const DWORD code = GetLastError();
  return std::string(what) + " failed (error " + std::to_string(code) + ")";
}

// The callback runs once per matching font, so `found` stays false when there is none.
bool font_installed(const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(
      dc, &wanted,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM data) -> int {
        *reinterpret_cast<bool*>(data) = true;
        // Zero stops the enumeration, as one match is enough.
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  return found;
}

// Registers the classes once per process, however many windows are created. The flag is a plain
// static without a lock, so windows must be created on one thread.
void register_window_classes() {
  static bool registered = false;
  if (registered) {
    return;
  }
  registered = true;
  register_control_classes(module_instance());
  WNDCLASSEXW window{};
  window.cbSize = sizeof window;
  // CreateWindowExW already sends messages before the object's pointer is stored, and the default
  // procedure takes those.
  window.lpfnWndProc = DefWindowProcW; // replaced per window at creation
  window.hInstance = module_instance();
  window.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Without a class brush the background is painted only by the WM_ERASEBKGND handler.
  window.hbrBackground = nullptr;
  window.lpszClassName = kWindowClass;
  window.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  RegisterClassExW(&window);

  WNDCLASSEXW page{};
  page.cbSize = sizeof page;
  page.lpfnWndProc = DefWindowProcW;
  page.hInstance = module_instance();
  page.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  page.lpszClassName = kPageClass;
  RegisterClassExW(&page);
}

} // namespace

// Called on a worker thread. The message is stored before the post, so the UI thread finds it when
// the notice arrives.
void TaskInbox::push(SettingsMessage message) {
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  PostMessageW(window_, kTaskMessage, 0, 0); // fails harmlessly once the window is gone
}

// Empties the inbox in one go. When two results arrive before the first notice is handled, that
// notice takes both and the second finds an empty list, which is fine.
std::vector<SettingsMessage> TaskInbox::take() {
  std::lock_guard lock(mutex_);
  std::vector<SettingsMessage> taken(std::make_move_iterator(messages_.begin()),
                                     std::make_move_iterator(messages_.end()));
  messages_.clear();
  return taken;
}

// The thread is detached and shares ownership of the inbox, so a task that outlasts the window
// still has a valid place to push to. The task receives a function it can poll to learn that the
// window is closing.
void WindowTaskRunner::spawn(BackgroundTask task) {
  std::thread([inbox = inbox_, task = std::move(task)] {
    base::set_current_thread_name("kestrune-settings-task");
    SettingsMessage result = task([&inbox] { return inbox->closing(); });
    inbox->push(std::move(result));
  }).detach();
}

SettingsWindow::SettingsWindow(Settings settings, WindowServices services)
    : settings_(std::move(settings)), services_(services) {}

// Builds everything hidden and shows the window only after the first render. The order matters:
// each step sends messages to procedures that already use the members set before it. On failure
// the partly built object is destroyed on return, which also removes the window.
std::expected<std::unique_ptr<SettingsWindow>, std::string>
SettingsWindow::create(Settings settings, WindowServices services, int show) {
  register_window_classes();
  std::unique_ptr<SettingsWindow> self(new SettingsWindow(std::move(settings), services));
  self->window_ =
      CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                      CW_USEDEFAULT, 800, 600, nullptr, nullptr, module_instance(), nullptr);
  if (self->window_ == nullptr) {
    return std::unexpected(last_error_text("CreateWindowExW"));
  }
  HWND window = self->window_;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.get()));
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&window_proc));

  const UINT dpi = GetDpiForWindow(window);
  // The DPI and the brush must be set before the list is created, because an owner-drawn list
  // sends WM_MEASUREITEM to its parent during creation.
  self->fonts_.set_dpi(dpi);
  self->background_ = CreateSolidBrush(window_background());
  self->icon_font_ = font_installed(kIconFace);
  self->inbox_ = std::make_shared<TaskInbox>(window);
  self->tasks_ = std::make_unique<WindowTaskRunner>(self->inbox_);
  self->update_context_ = std::make_unique<UpdateContext>(
      UpdateContext{services.processes, services.file_dialog, *self->tasks_, services.errors});

  self->navigation_ = CreateWindowExW(
      0, L"LISTBOX", L"",
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS |
          LBS_NOINTEGRALHEIGHT,
      0, 0, 0, 0, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kNavigationId)),
      module_instance(), nullptr);
  // WS_EX_CONTROLPARENT lets the Tab key move into the controls inside the page.
  self->page_ = CreateWindowExW(WS_EX_CONTROLPARENT, kPageClass, L"",
                                WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_CLIPCHILDREN, 0, 0, 0, 0,
                                window, nullptr, module_instance(), nullptr);
  if (self->navigation_ == nullptr || self->page_ == nullptr) {
    return std::unexpected(last_error_text("CreateWindowExW"));
  }
  SetWindowLongPtrW(self->page_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.get()));
  SetWindowLongPtrW(self->page_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&page_proc));
  SendMessageW(self->navigation_, WM_SETFONT, reinterpret_cast<WPARAM>(self->fonts_.body()), FALSE);
  SendMessageW(self->navigation_, LB_SETITEMHEIGHT, 0, scale(kPaneItemHeight, dpi));

  // The raw pointer stays valid: the object lives on the heap, so moving the unique_ptr does not
  // move it, and the renderer is its member.
  SettingsWindow* raw = self.get();
  self->renderer_ = std::make_unique<Renderer>(
      self->page_, [raw](SettingsMessage message) { raw->dispatch(std::move(message)); });

  // The window's size in device-independent pixels, at the DPI of its monitor.
  RECT frame{0, 0, scale(kWindowWidth, dpi), scale(kWindowHeight, dpi)};
  // Grows the client rectangle by the frame, which makes left and top negative; the outer size is
  // therefore taken as differences.
  AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  self->place_children();
  self->render();
  ShowWindow(window, show);
  UpdateWindow(window);
  return self;
}

// Handles both a window the user has closed already and one that still exists. The inbox is
// missing when creation failed early.
SettingsWindow::~SettingsWindow() {
  if (inbox_) {
    inbox_->close();
  }
  // The renderer goes while the page still exists. From here on page_proc sees no renderer and
  // leaves late notifications to the default procedure.
  renderer_.reset();
  if (window_ != nullptr && IsWindow(window_)) {
    // With the pointers cleared, DestroyWindow does not call back into the half-destroyed object,
    // so WM_DESTROY posts no quit message on this path.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    SetWindowLongPtrW(page_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  if (background_ != nullptr) {
    DeleteObject(background_);
  }
}

// Queues the message instead of handling it at once, so a control's event handler has returned
// before a render changes or destroys that control. One posted notice covers the whole queue; if
// posting fails, the flag stays false and the next dispatch tries again.
void SettingsWindow::dispatch(SettingsMessage message) {
  queue_.push_back(std::move(message));
  if (!drain_posted_) {
    drain_posted_ = PostMessageW(window_, kDrainMessage, 0, 0) != FALSE;
  }
}

void SettingsWindow::drain() {
  // Cleared first, so that a message dispatched during an update posts a new notice.
  drain_posted_ = false;
  if (updating_) {
    return; // inside an update (a modal dialog's loop): the outer update goes on with these
  }
  updating_ = true;
  bool changed = false;
  // The queue is checked again after each update, so messages added meanwhile are handled too.
  // Three queued messages give three updates but one render; a notice that finds the queue empty
  // renders nothing.
  while (!queue_.empty()) {
    SettingsMessage message = std::move(queue_.front());
    queue_.pop_front();
    settings_.update(std::move(message), *update_context_);
    ++handled_;
    changed = true;
  }
  updating_ = false;
  if (changed) {
    render();
  }
}

// Brings the title, the navigation list and the page in line with the state, touching the title
// and the list only where they differ from the last render.
void SettingsWindow::render() {
  const RenderContext context{services_.clock, services_.data_root, &dictionary_rows_};
  const Element window = settings_.view(context);
  if (window.text && *window.text != title_) {
    title_ = *window.text;
    SetWindowTextW(window_, widen(title_).c_str());
  }
  if (window.children.empty()) {
    return;
  }
  const Element& navigation = window.children.front();
  std::vector<PaneItem> items;
  int selected = -1;
  for (const Element& item : navigation.children) {
    if (item.kind != ElementKind::NavigationViewItem) {
      continue;
    }
    if (item.selected.value_or(false)) {
      // The index counts navigation items only, so it matches both the row in the list box and the
      // position in pane_items_. It stays -1 when nothing is selected.
      selected = static_cast<int>(items.size());
    }
    items.push_back({widen(content_text(item)),
                     static_cast<wchar_t>(item.icon ? symbol_glyph(*item.icon) : 0),
                     item.tag.value_or("")});
  }
  // Refilling drops the list's selection and repaints it, so it happens only when a label, glyph
  // or tag has changed.
  if (items != pane_items_) {
    pane_items_ = std::move(items);
    SendMessageW(navigation_, LB_RESETCONTENT, 0, 0);
    for (const PaneItem& item : pane_items_) {
      SendMessageW(navigation_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.label.c_str()));
    }
  }
  // LB_SETCURSEL sends no LBN_SELCHANGE, so this cannot start another navigation. It also moves
  // the selection back when the state did not follow the user's click.
  if (SendMessageW(navigation_, LB_GETCURSEL, 0, 0) != selected) {
    SendMessageW(navigation_, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  }
  pane_handler_ = navigation.handler;
  if (const Element* content = navigation_content(navigation)) {
    page_key_ = content->key;
    renderer_->apply(*content);
  }
}

// At 96 DPI a client area of 940 by 680 gives the list 220 by 624 below the title and the page 720
// by 680 beside it. The limits at 0 keep a very small window from yielding negative sizes.
// Resizing the page makes it lay out its controls through WM_SIZE.
void SettingsWindow::place_children() {
  RECT client{};
  GetClientRect(window_, &client);
  const UINT dpi = fonts_.dpi();
  const int pane = scale(220, dpi);
  const int title = scale(kPaneTitleHeight, dpi);
  MoveWindow(navigation_, 0, title, pane, std::max(0L, client.bottom - title), TRUE);
  MoveWindow(page_, pane, 0, std::max(0L, client.right - pane), client.bottom, TRUE);
}

// Renews fonts and item height for the new DPI but moves nothing; the caller places the children
// afterwards.
void SettingsWindow::set_dpi(UINT dpi) {
  fonts_.set_dpi(dpi);
  SendMessageW(navigation_, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.body()), FALSE);
  SendMessageW(navigation_, LB_SETITEMHEIGHT, 0, scale(kPaneItemHeight, dpi));
  renderer_->set_dpi(dpi);
}

// Paints only the title block above the list, since the children cover the rest. Its width must
// stay equal to the pane width in place_children.
void SettingsWindow::paint_pane() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window_, &paint);
  RECT client;
  GetClientRect(window_, &client);
  const UINT dpi = fonts_.dpi();
  RECT pane{0, 0, scale(220, dpi), scale(kPaneTitleHeight, dpi)};
  FillRect(dc, &pane, background_);
  HGDIOBJ previous = SelectObject(dc, fonts_.get(kPaneTitleSize, 600));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, text_color(1.0));
  RECT text = pane;
  text.left += scale(16, dpi);
  DrawTextW(dc, L"岚舟", -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  // The font belongs to fonts_, so it is only deselected here, not deleted.
  SelectObject(dc, previous);
  EndPaint(window_, &paint);
}

void SettingsWindow::draw_item(const DRAWITEMSTRUCT& item) {
  // The list sends item -1 when it is empty but has the focus. The range check also covers a row
  // that pane_items_ no longer has.
  if (item.itemID == static_cast<UINT>(-1) || item.itemID >= pane_items_.size()) {
    return;
  }
  const PaneItem& entry = pane_items_[item.itemID];
  const UINT dpi = fonts_.dpi();
  HDC dc = item.hDC;
  RECT row = item.rcItem;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  HBRUSH fill = CreateSolidBrush(selected ? RGB(229, 239, 250) : window_background());
  FillRect(dc, &row, fill);
  DeleteObject(fill);
  if (selected) {
    // The marker of the page shown, on the item's left edge.
    const int bar = scale(3, dpi);
    const int inset = scale(10, dpi);
    // For a 40 pixel row at 96 DPI the marker spans x 4 to 7 and y 10 to 30, the glyph starts at
    // 16 and the label at 44.
    RECT marker{row.left + scale(4, dpi), row.top + inset, row.left + scale(4, dpi) + bar,
                row.bottom - inset};
    HBRUSH accent = CreateSolidBrush(accent_color());
    FillRect(dc, &marker, accent);
    DeleteObject(accent);
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, text_color(1.0));
  RECT glyph{row.left + scale(16, dpi), row.top, row.left + scale(40, dpi), row.bottom};
  if (icon_font_ && entry.glyph != 0) {
    HGDIOBJ previous = SelectObject(dc, fonts_.get(16, FW_NORMAL));
    HFONT icons = CreateFontW(-scale(16, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                              DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                              CLEARTYPE_QUALITY, DEFAULT_PITCH, kIconFace);
    SelectObject(dc, icons);
    DrawTextW(dc, &entry.glyph, 1, &glyph, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    // A font must be out of the device context before it is deleted.
    SelectObject(dc, previous);
    DeleteObject(icons);
  }
  RECT label{glyph.right + scale(4, dpi), row.top, row.right, row.bottom};
  HGDIOBJ previous = SelectObject(dc, fonts_.body());
  DrawTextW(dc, entry.label.c_str(), static_cast<int>(entry.label.size()), &label,
            DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
  SelectObject(dc, previous);
  if ((item.itemState & ODS_FOCUS) != 0 && GetFocus() == navigation_) {
    DrawFocusRect(dc, &row);
  }
}

void SettingsWindow::scroll_page(int position) {
  renderer_->scroll_to(position);
}

LRESULT CALLBACK SettingsWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
  auto* self = reinterpret_cast<SettingsWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) {
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  return self->on_message(message, wparam, lparam);
}

LRESULT SettingsWindow::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
  case kDrainMessage:
    drain();
    return 0;
  case kTaskMessage:
    // Results join the ordinary queue, so one that arrives during an update waits its turn.
    for (SettingsMessage& result : inbox_->take()) {
      dispatch(std::move(result));
    }
    return 0;
  case WM_SIZE:
    place_children();
    return 0;
  case WM_PAINT:
    paint_pane();
    return 0;
  case WM_ERASEBKGND: {
    RECT client;
    GetClientRect(window_, &client);
    FillRect(reinterpret_cast<HDC>(wparam), &client, background_);
    return 1;
  }
  case WM_MEASUREITEM: {
    auto& measure = *reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
    measure.itemHeight = static_cast<UINT>(scale(kPaneItemHeight, fonts_.dpi()));
    return TRUE;
  }
  case WM_DRAWITEM:
    draw_item(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
    return TRUE;
  case WM_CTLCOLORLISTBOX:
    return reinterpret_cast<LRESULT>(background_);
  case WM_COMMAND:
    // The list reports only selections made by the user. An item without a tag yields an empty
    // string, while no valid selection yields no tag at all.
    if (reinterpret_cast<HWND>(lparam) == navigation_ && HIWORD(wparam) == LBN_SELCHANGE &&
        pane_handler_) {
      const LRESULT index = SendMessageW(navigation_, LB_GETCURSEL, 0, 0);
      std::optional<std::string> tag;
      if (index >= 0 && static_cast<std::size_t>(index) < pane_items_.size()) {
        tag = pane_items_[static_cast<std::size_t>(index)].tag;
      }
      if (auto selected = pane_handler_->message_for(event::Navigated{tag})) {
        dispatch(std::move(*selected));
      }
      return 0;
    }
    break;
  case WM_DPICHANGED: {
    // The new scale must be in place before SetWindowPos, whose WM_SIZE already places the
    // children with it. The explicit call below covers a suggested size equal to the current one.
    set_dpi(HIWORD(wparam));
    const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
    SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                 suggested->right - suggested->left, suggested->bottom - suggested->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    place_children();
    InvalidateRect(window_, nullptr, TRUE);
    return 0;
  }
  case WM_CLOSE:
    DestroyWindow(window_);
    return 0;
  // Only the native window ends here; the object lives on until its owner releases it. Closing the
  // inbox tells running tasks to stop.
  case WM_DESTROY:
    inbox_->close();
    if (services_.quit_on_close) {
      PostQuitMessage(0);
    }
    return 0;
  default:
    break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

LRESULT CALLBACK SettingsWindow::page_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<SettingsWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // The renderer is missing between the page's creation and its own, and again during destruction.
  if (self == nullptr || !self->renderer_) {
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  return self->on_page_message(message, wparam, lparam);
}

LRESULT SettingsWindow::on_page_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
  case WM_COMMAND:
    // A command without a control handle comes from a menu or accelerator and has no element
    // behind it.
    if (lparam != 0) {
      renderer_->on_command(reinterpret_cast<HWND>(lparam), HIWORD(wparam));
    }
    return 0;
  case WM_NOTIFY: {
    LRESULT result = 0;
    if (renderer_->on_notify(*reinterpret_cast<const NMHDR*>(lparam), result)) {
      return result;
    }
    break;
  }
  case WM_SIZE:
    renderer_->layout();
    return 0;
  case WM_ERASEBKGND: {
    RECT client;
    GetClientRect(page_, &client);
    FillRect(reinterpret_cast<HDC>(wparam), &client, background_);
    return 1;
  }
  case WM_CTLCOLORSTATIC:
  case WM_CTLCOLORBTN: {
    HDC dc = reinterpret_cast<HDC>(wparam);
    SetBkColor(dc, window_background());
    SetTextColor(dc, text_color(1.0));
    // The system only uses the returned brush; it still belongs to this object.
    return reinterpret_cast<LRESULT>(background_);
  }
  case WM_VSCROLL: {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(page_, SB_VERT, &info);
    int position = renderer_->scroll_position();
    const int line = scale(20, fonts_.dpi());
    switch (LOWORD(wparam)) {
    case SB_LINEUP:
      position -= line;
      break;
    case SB_LINEDOWN:
      position += line;
      break;
    case SB_PAGEUP:
      position -= static_cast<int>(info.nPage);
      break;
    case SB_PAGEDOWN:
      position += static_cast<int>(info.nPage);
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      // nTrackPos has 32 bits, while the position in wparam has 16 and would wrap on a page taller
      // than 65535 pixels.
      position = info.nTrackPos;
      break;
    case SB_TOP:
      position = 0;
      break;
    case SB_BOTTOM:
      position = renderer_->content_height();
      break;
    default:
      break;
    }
    // The position is not limited here: a line up from 5 at 96 DPI asks for -15, and SB_BOTTOM
    // asks for the full content height.
    scroll_page(position);
    return 0;
  }
  case WM_MOUSEWHEEL: {
    const int delta = GET_WHEEL_DELTA_WPARAM(wparam);
    // Turning the wheel away from the user gives a positive delta and scrolls up. Multiplying
    // before dividing keeps partial notches: at 96 DPI a delta of 30 moves 30 * 60 / 120 = 15
    // pixels.
    scroll_page(renderer_->scroll_position() -
                delta * scale(kWheelStep, fonts_.dpi()) / WHEEL_DELTA);
    return 0;
  }
  default:
    break;
  }
  return DefWindowProcW(page_, message, wparam, lparam);
}

} // namespace kestrune::settings::win32
