// The settings window's own controls: the text block, which breaks its lines itself (CJK text
// has no spaces to break at), and the toggle switch, drawn as a track with a knob.
#include <windows.h>

#include <algorithm>

#include "apps/settings/win32/renderer_win32.h"
#include "apps/settings/win32/win32_text.h"

namespace kestrune::settings::win32 {
namespace {

// The pointer is stored by Renderer::create_control after the window exists, so messages sent
// during creation find null here.
RenderNode* node_of_window(HWND hwnd) {
  return reinterpret_cast<RenderNode*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void fill(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// Paints the lines that Renderer::measure has already broken, each line_height below the one
// before. Before the first measure there are no lines and only the background is drawn. Erasing is
// answered with 1 because painting fills the whole client area itself, which avoids flicker.
LRESULT CALLBACK text_block_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
  case WM_ERASEBKGND:
    return 1;
  case WM_NCHITTEST:
    return HTTRANSPARENT; // the wheel and clicks go to the page
  case WM_PAINT: {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    RECT client;
    GetClientRect(hwnd, &client);
    fill(dc, client, window_background());
    if (const RenderNode* node = node_of_window(hwnd)) {
      HGDIOBJ previous = SelectObject(dc, node->font);
      SetTextColor(dc, node->color);
      SetBkMode(dc, TRANSPARENT);
      int y = 0;
      for (const std::wstring& line : node->lines) {
        ExtTextOutW(dc, 0, y, ETO_CLIPPED, &client, line.c_str(), static_cast<UINT>(line.size()),
                    nullptr);
        y += node->line_height;
      }
      SelectObject(dc, previous);
    }
    EndPaint(hwnd, &paint);
    return 0;
  }
  default:
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// Sends the parent the same WM_COMMAND a real button would, so Renderer::on_command handles both
// alike. The call is synchronous, and both callers return right after it without touching the
// node.
void notify_click(HWND hwnd) {
  SendMessageW(GetParent(hwnd), WM_COMMAND,
               MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), BN_CLICKED),
               reinterpret_cast<LPARAM>(hwnd));
}

// Draws the state held in the node's element, not one of its own, so the picture follows the tree.
void paint_toggle(HWND hwnd, HDC dc, const RenderNode& node) {
  RECT client;
  GetClientRect(hwnd, &client);
  fill(dc, client, window_background());
  const UINT dpi = GetDpiForWindow(hwnd);
  const bool on = node.element.is_on.value_or(false);
  const bool enabled = IsWindowEnabled(hwnd) != FALSE;
  const int track_width = scale(40, dpi);
  const int track_height = scale(20, dpi);
  const int top = (client.bottom - track_height) / 2;
  // With a scale of one to one and a client height of 24, the track spans 1 to 41 across and 2 to
  // 22 down.
  const RECT track{1, top, 1 + track_width, top + track_height};

  const COLORREF grey = enabled ? RGB(96, 96, 96) : RGB(190, 190, 190);
  const COLORREF track_fill =
      on ? (enabled ? accent_color() : RGB(190, 190, 190)) : window_background();
  HPEN pen = CreatePen(PS_SOLID, std::max(1, scale(1, dpi)), on ? track_fill : grey);
  HBRUSH brush = CreateSolidBrush(track_fill);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  HGDIOBJ old_brush = SelectObject(dc, brush);
  // Corner ellipses as wide and high as the track make its ends half circles.
  RoundRect(dc, track.left, track.top, track.right, track.bottom, track_height, track_height);
  SelectObject(dc, old_brush);
  DeleteObject(brush);

  const int knob = track_height - scale(8, dpi);
  // The knob keeps a gap of 4 to the track's end: with the track at 1 to 41 and a knob of 12, it
  // starts at 5 when off and at 25 when on.
  const int knob_left = on ? track.right - scale(4, dpi) - knob : track.left + scale(4, dpi);
  const int knob_top = track.top + (track_height - knob) / 2;
  HBRUSH knob_brush = CreateSolidBrush(on ? RGB(255, 255, 255) : grey);
  HPEN knob_pen = CreatePen(PS_SOLID, 1, on ? RGB(255, 255, 255) : grey);
  SelectObject(dc, knob_pen);
  old_brush = SelectObject(dc, knob_brush);
  Ellipse(dc, knob_left, knob_top, knob_left + knob, knob_top + knob);
  // The first brush and pen go back into the DC before the deletes, since GDI objects must not be
  // deleted while selected.
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(knob_brush);
  DeleteObject(knob_pen);
  DeleteObject(pen);

  // The on and off words beside the track.
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  HGDIOBJ old_font = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, enabled ? text_color(1.0) : text_color(0.4));
  RECT label{track.right + scale(8, dpi), client.top, client.right, client.bottom};
  DrawTextW(dc, on ? L"开" : L"关", 1, &label, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  SelectObject(dc, old_font);
  if (GetFocus() == hwnd) {
    RECT focus = track;
    InflateRect(&focus, scale(2, dpi), scale(2, dpi));
    DrawFocusRect(dc, &focus);
  }
}

LRESULT CALLBACK toggle_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  RenderNode* node = node_of_window(hwnd);
  switch (message) {
  case WM_SETFONT:
    // A window class of our own has no place for a font, so the handle is kept as a window
    // property; paint_toggle reads it back through WM_GETFONT. The font itself belongs to the
    // renderer's Fonts.
    SetPropW(hwnd, L"KestruneFont", reinterpret_cast<HANDLE>(wparam));
    return 0;
  case WM_GETFONT:
    return reinterpret_cast<LRESULT>(GetPropW(hwnd, L"KestruneFont"));
  case WM_NCDESTROY:
    // Properties have to be removed before their window is gone.
    RemovePropW(hwnd, L"KestruneFont");
    break;
  case WM_ERASEBKGND:
    return 1;
  case WM_PAINT: {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    if (node != nullptr) {
      paint_toggle(hwnd, dc, *node);
    }
    EndPaint(hwnd, &paint);
    return 0;
  }
  case WM_GETDLGCODE:
    return DLGC_BUTTON;
  case WM_SETFOCUS:
  case WM_KILLFOCUS:
  case WM_ENABLE:
    // The focus frame and the grey colours depend on these states, so each change needs a new
    // painting.
    InvalidateRect(hwnd, nullptr, TRUE);
    break;
  case WM_LBUTTONDOWN:
    SetFocus(hwnd);
    // With the capture held, the button's release arrives here even when the pointer has left the
    // switch.
    SetCapture(hwnd);
    if (node != nullptr) {
      node->pressed = true;
    }
    return 0;
  case WM_LBUTTONUP: {
    const bool was_pressed = node != nullptr && node->pressed;
    if (node != nullptr) {
      node->pressed = false;
    }
    if (GetCapture() == hwnd) {
      ReleaseCapture();
    }
    RECT client;
    GetClientRect(hwnd, &client);
    // The coordinates are signed: under capture the pointer may be left of or above the window,
    // and without the casts -5 would read as 65531.
    const POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
    // A click counts only if it began on this switch and ended inside it; dragging off cancels it.
    if (was_pressed && PtInRect(&client, at)) {
      notify_click(hwnd);
    }
    return 0;
  }
  case WM_KEYDOWN:
    if (wparam == VK_SPACE) {
      notify_click(hwnd);
      return 0;
    }
    break;
  default:
    break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

} // namespace

// Must run before the renderer creates its first text block or toggle. Neither class has a
// background brush, as both procedures paint their whole area.
void register_control_classes(HINSTANCE instance) {
  WNDCLASSEXW text{};
  text.cbSize = sizeof text;
  text.lpfnWndProc = text_block_proc;
  text.hInstance = instance;
  text.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  text.lpszClassName = kTextBlockClass;
  RegisterClassExW(&text);

  WNDCLASSEXW toggle{};
  toggle.cbSize = sizeof toggle;
  toggle.lpfnWndProc = toggle_proc;
  toggle.hInstance = instance;
  toggle.hCursor = LoadCursorW(nullptr, IDC_HAND);
  toggle.lpszClassName = kToggleClass;
  RegisterClassExW(&toggle);
}

} // namespace kestrune::settings::win32
