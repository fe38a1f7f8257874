/*
 * Turns a tree of elements into native child windows of one page and keeps them in step with it.
 * apply() patches the nodes that still match, builds new ones and destroys the rest; layout() then
 * measures from the leaves up and places everything in one batch. User input comes back through
 * on_command, on_number_enter and on_notify, which turn it into events for the element's handler
 * and pass the resulting message to the sink. While applying_ is set these ignore notifications,
 * so the renderer's own changes are not taken for input. controls_ maps each window, spin buttons
 * included, to its node.
 */
#include "apps/settings/win32/renderer_win32.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <limits>

#include "apps/settings/win32/win32_text.h"

namespace kestrune::settings::win32 {
namespace {

constexpr wchar_t kFontFace[] = L"Microsoft YaHei UI";

// Sizes of the native controls, in device-independent pixels.
constexpr double kControlHeight = 30;
constexpr double kCheckHeight = 24;
constexpr double kButtonPadding = 14;
constexpr double kButtonMinWidth = 80;
constexpr double kComboMinWidth = 160;
// Added to the widest item's width in measure(), as room beside the text.
constexpr double kComboArrow = 40;
// Only arrange() adds this: Windows takes a combo box's window height to include its dropped-down
// list, while the page's layout counts the closed field alone.
constexpr double kComboDropHeight = 240;
constexpr double kComboTextPadding = 4;
constexpr double kTextBoxWidth = 320;
constexpr double kNumberBoxWidth = 120;
// Taken out of kNumberBoxWidth, not added to it: 120 splits into an edit box of 100 and a spin
// button of 20.
constexpr double kSpinWidth = 20;
constexpr double kEditFrame = 10;
constexpr double kCheckMark = 28;
constexpr double kToggleTrackWidth = 40;
constexpr double kToggleTrackHeight = 20;
constexpr double kToggleGap = 8;

// Panels are only layout: their children are nodes of their own. Every other element with
// children (a button's or a check box's text) keeps them in its element.
bool has_child_nodes(ElementKind kind) {
  return kind == ElementKind::StackPanel || kind == ElementKind::ScrollViewer;
}

// The element a node keeps. Panels lose their children here, since the child nodes hold them;
// set_dpi() relies on that list being empty when it puts the tree together again.
Element stored(const Element& element) {
  if (!has_child_nodes(element.kind)) {
    return element;
  }
  Element copy = element;
  copy.children.clear();
  return copy;
}

// NaN, the value of an empty box, gives empty text. Whole numbers below 1e15 are written in full,
// because %g would turn 1000000 into 1e+06; 2.5 takes the other branch and stays 2.5.
std::wstring number_box_text(double value) {
  if (std::isnan(value)) {
    return L"";
  }
  wchar_t text[64];
  if (std::abs(value) < 1e15 && value == std::trunc(value)) {
    std::swprintf(text, 64, L"%.0f", value);
  } else {
    std::swprintf(text, 64, L"%g", value);
  }
  return text;
}

std::wstring window_text(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  // One more than the length, for the terminator GetWindowTextW writes; the resize below cuts the
  // string to what was really copied.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

// The number typed into a number box: NaN when it is empty or no number.
double parsed_number(const std::wstring& text) {
  const wchar_t* begin = text.c_str();
  while (*begin == L' ') {
    ++begin;
  }
  if (*begin == L'\0') {
    return std::numeric_limits<double>::quiet_NaN();
  }
  wchar_t* end = nullptr;
  const double value = std::wcstod(begin, &end);
  while (end != nullptr && *end == L' ') {
    ++end;
  }
  // Only spaces may follow the number: "12 " gives 12, while "12a" gives NaN.
  return end != nullptr && *end == L'\0' ? value : std::numeric_limits<double>::quiet_NaN();
}

// Measures with the page window's DC and a font selected, restoring it after.
class MeasureDc {
public:
  MeasureDc(HWND window, HFONT font) : window_(window), dc_(GetDC(window)) {
    previous_ = SelectObject(dc_, font);
  }
  ~MeasureDc() {
    // The old font goes back before the DC is released, so the measured font is no longer selected
    // anywhere through this object. Copying is deleted because two destructors would release one
    // DC.
    SelectObject(dc_, previous_);
    ReleaseDC(window_, dc_);
  }
  MeasureDc(const MeasureDc&) = delete;
  MeasureDc& operator=(const MeasureDc&) = delete;
  HDC get() const { return dc_; }
  int line_height() const {
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc_, &metrics);
    // The font's own recommended gap between lines is part of the height, so stacked lines do not
    // touch.
    return metrics.tmHeight + metrics.tmExternalLeading;
  }

private:
  HWND window_;
  HDC dc_;
  HGDIOBJ previous_;
};

// A number box commits its value on Enter as well as when it loses the focus.
LRESULT CALLBACK number_edit_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                  DWORD_PTR data) {
  // The renderer itself, passed by create_control when it subclasses the edit box.
  auto* renderer = reinterpret_cast<Renderer*>(data);
  if (message == WM_KEYDOWN && wparam == VK_RETURN) {
    renderer->on_number_enter(hwnd);
    return 0;
  }
  if (message == WM_CHAR && wparam == L'\r') {
    return 0; // no beep
  }
  // A dialog-style message loop asks who wants Enter before it delivers the key; without this
  // answer it would go to the default button and never reach the branch above.
  if (message == WM_GETDLGCODE && lparam != 0 &&
      reinterpret_cast<const MSG*>(lparam)->wParam == VK_RETURN) {
    return DLGC_WANTALLKEYS;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

// A password box shows its placeholder while it is empty, focused or not (the edit control's
// own cue banner is not drawn everywhere).
LRESULT CALLBACK password_edit_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                    DWORD_PTR data) {
  // The edit control paints first, then the placeholder is drawn over its empty area. The other
  // way round, the control's own background would cover it.
  const LRESULT result = DefSubclassProc(hwnd, message, wparam, lparam);
  if (message == WM_PAINT && GetWindowTextLengthW(hwnd) == 0) {
    // The node stays at this address for the window's whole life, because nodes are held by
    // unique_ptr and only the pointers move between child lists.
    const auto* node = reinterpret_cast<const RenderNode*>(data);
    if (node != nullptr && !node->placeholder.empty()) {
      HDC dc = GetDC(hwnd);
      RECT area{};
      // The control's own text rectangle, so the placeholder stands where typed text will.
      SendMessageW(hwnd, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
      HGDIOBJ previous =
          SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, text_color(0.45));
      DrawTextW(dc, node->placeholder.c_str(), static_cast<int>(node->placeholder.size()), &area,
                DT_SINGLELINE | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
      SelectObject(dc, previous);
      ReleaseDC(hwnd, dc);
    }
  }
  return result;
}

// The wheel changes a combo box only while it has the focus or is open; else it scrolls the
// page, which may just have moved the box under the pointer.
LRESULT CALLBACK combo_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                            DWORD_PTR) {
  if (message == WM_MOUSEWHEEL && GetFocus() != hwnd &&
      SendMessageW(hwnd, CB_GETDROPPEDSTATE, 0, 0) == FALSE) {
    // The page is the parent of every control, so the wheel scrolls it as if the pointer were over
    // bare page.
    return SendMessageW(GetParent(hwnd), message, wparam, lparam);
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

} // namespace

COLORREF window_background() {
  return GetSysColor(COLOR_WINDOW);
}

// GDI text has no alpha, so the opacity is mixed into a solid colour, channel by channel, between
// background and text. Black on white at 0.4 gives 255 + (0 - 255) * 0.4 = 153 in each channel;
// values outside 0 to 1 are clamped.
COLORREF text_color(double opacity) {
  const COLORREF fg = GetSysColor(COLOR_WINDOWTEXT);
  const COLORREF bg = window_background();
  const double a = std::clamp(opacity, 0.0, 1.0);
  auto mix = [a](int f, int b) { return static_cast<BYTE>(std::lround(b + (f - b) * a)); };
  return RGB(mix(GetRValue(fg), GetRValue(bg)), mix(GetGValue(fg), GetGValue(bg)),
             mix(GetBValue(fg), GetBValue(bg)));
}

COLORREF accent_color() {
  return RGB(0, 95, 184);
}

COLORREF warning_color() {
  return RGB(196, 43, 28);
}

Fonts::~Fonts() {
  for (auto& [key, font] : fonts_) {
    DeleteObject(font);
  }
}

// Deletes every font made so far, so no control may still use one. Renderer::set_dpi() therefore
// destroys its controls before it calls this.
void Fonts::set_dpi(UINT dpi) {
  for (auto& [key, font] : fonts_) {
    DeleteObject(font);
  }
  fonts_.clear();
  dpi_ = dpi;
}

// Fonts are shared by pixel size and weight, so sizes that scale to the same number of pixels give
// one handle. The cache owns it: callers must not delete it, and it ends with the next set_dpi().
HFONT Fonts::get(double size, int weight) {
  const std::pair<int, int> key{scale(size, dpi_), weight};
  if (const auto found = fonts_.find(key); found != fonts_.end()) {
    return found->second;
  }
  // A negative height asks for the size of the characters themselves; a positive one would include
  // the line's internal leading and give smaller letters.
  HFONT font = CreateFontW(-key.first, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, kFontFace);
  fonts_.emplace(key, font);
  return font;
}

Renderer::Renderer(HWND page, Sink sink)
    : page_(page), sink_(std::move(sink)), fonts_(GetDpiForWindow(page)) {}

Renderer::~Renderer() {
  if (root_) {
    destroy(*root_);
  }
}

// Shows a new tree. If the root keeps its kind and key, the existing controls are patched, which
// leaves focus, caret and scroll position alone; otherwise everything is rebuilt and the page
// starts at the top. The flag is cleared before layout(), which always runs because any patch may
// change sizes.
void Renderer::apply(const Element& content) {
  applying_ = true;
  if (root_ && root_->element.kind == content.kind && root_->element.key == content.key) {
    update(*root_, content);
  } else {
    if (root_) {
      destroy(*root_);
    }
    root_ = build(content);
    scroll_ = 0;
  }
  applying_ = false;
  layout();
}

void Renderer::set_dpi(UINT dpi) {
  if (!root_) {
    fonts_.set_dpi(dpi);
    return;
  }
  // Every control holds a font of the old size: make them again.
  const Element content = [this] {
    // Puts the children of the panels back into their elements, undoing stored(). This has to
    // happen before destroy(), as the nodes hold the renderer's only copy of the tree.
    std::function<Element(const RenderNode&)> whole = [&whole](const RenderNode& node) {
      Element element = node.element;
      if (has_child_nodes(element.kind)) {
        for (const auto& child : node.children) {
          element.children.push_back(whole(*child));
        }
      }
      return element;
    };
    return whole(*root_);
  }();
  const int scroll = scroll_;
  destroy(*root_);
  root_.reset();
  fonts_.set_dpi(dpi);
  applying_ = true;
  root_ = build(content);
  applying_ = false;
  // The old offset in pixels is carried over; layout() clamps it to the height the content has
  // now.
  scroll_ = scroll;
  layout();
}

// Creates the node's own control first, then the children in order. The node is on the heap before
// create_control takes its address, so the pointers kept in controls_ and in the window stay good
// after the return.
std::unique_ptr<RenderNode> Renderer::build(const Element& element) {
  auto node = std::make_unique<RenderNode>();
  node->element = stored(element);
  create_control(*node);
  if (has_child_nodes(element.kind)) {
    for (const Element& child : element.children) {
      node->children.push_back(build(child));
    }
  }
  return node;
}

void Renderer::update(RenderNode& node, const Element& element) {
  // Moved out first, because patch_control compares the new element with the one shown until now.
  const Element previous = std::move(node.element);
  node.element = stored(element);
  patch_control(node, previous);
  if (!has_child_nodes(element.kind)) {
    return;
  }
  // Matching is given only kind and key, so outlines are enough and no whole elements are copied.
  std::vector<Element> before;
  before.reserve(node.children.size());
  for (const auto& child : node.children) {
    Element outline;
    outline.kind = child->element.kind;
    outline.key = child->element.key;
    before.push_back(std::move(outline));
  }
  const auto matches = match_children(before, element.children);
  std::vector<std::unique_ptr<RenderNode>> children;
  children.reserve(element.children.size());
  for (std::size_t i = 0; i < element.children.size(); ++i) {
    if (matches[i]) {
      // Leaves a null behind in the old list, which is how the loop below tells reused nodes from
      // dropped ones. If A, B, C becomes A, C, D and match_children pairs the equal keys, A and C
      // move over, D is built and B is destroyed.
      std::unique_ptr<RenderNode> kept = std::move(node.children[*matches[i]]);
      update(*kept, element.children[i]);
      children.push_back(std::move(kept));
    } else {
      children.push_back(build(element.children[i]));
    }
  }
  for (auto& old : node.children) {
    if (old) {
      destroy(*old);
    }
  }
  node.children = std::move(children);
}

// Children go first, then the node's edit or other control, then its spin button.
void Renderer::destroy(RenderNode& node) {
  for (auto& child : node.children) {
    destroy(*child);
  }
  node.children.clear();
  for (HWND* window : {&node.hwnd, &node.spin}) {
    if (*window != nullptr) {
      // Taken out of the map before the window dies: destroying a focused edit box can still send
      // EN_KILLFOCUS, and node_of() must then find nothing, or the box would commit a value on its
      // way out.
      controls_.erase(*window);
      DestroyWindow(*window);
      *window = nullptr;
    }
  }
}

// Makes the window for a node, of size zero until arrange() places it. A number box gets two, the
// edit box and its spin button. Panels return early and keep a null hwnd, which arrange() and
// find() take to mean that there is no control.
void Renderer::create_control(RenderNode& node) {
  const Element& element = node.element;
  const auto id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(next_id_++));
  const DWORD child = WS_CHILD | WS_VISIBLE;
  HWND hwnd = nullptr;
  switch (element.kind) {
  case ElementKind::TextBlock:
    hwnd = CreateWindowExW(0, kTextBlockClass, L"", child, 0, 0, 0, 0, page_, id, module_instance(),
                           nullptr);
    break;
  case ElementKind::Button:
    hwnd = CreateWindowExW(0, L"BUTTON", L"", child | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, page_,
                           id, module_instance(), nullptr);
    break;
  case ElementKind::CheckBox:
    // Not an automatic check box: its state always follows the tree.
    hwnd = CreateWindowExW(0, L"BUTTON", L"", child | WS_TABSTOP | BS_CHECKBOX, 0, 0, 0, 0, page_,
                           id, module_instance(), nullptr);
    break;
  case ElementKind::ToggleSwitch:
    hwnd = CreateWindowExW(0, kToggleClass, L"", child | WS_TABSTOP, 0, 0, 0, 0, page_, id,
                           module_instance(), nullptr);
    break;
  case ElementKind::ComboBox:
    hwnd = CreateWindowExW(0, WC_COMBOBOXW, L"", child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                           0, 0, 0, 0, page_, id, module_instance(), nullptr);
    SetWindowSubclass(hwnd, combo_proc, 3, 0);
    break;
  case ElementKind::TextBox:
  case ElementKind::PasswordBox:
  case ElementKind::NumberBox: {
    DWORD style = child | WS_TABSTOP | ES_AUTOHSCROLL;
    if (element.kind == ElementKind::PasswordBox) {
      style |= ES_PASSWORD;
    }
    hwnd = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", style, 0, 0, 0, 0, page_, id,
                           module_instance(), nullptr);
    if (element.kind == ElementKind::PasswordBox) {
      SetWindowSubclass(hwnd, password_edit_proc, 2, reinterpret_cast<DWORD_PTR>(&node));
    }
    if (element.kind == ElementKind::NumberBox) {
      // The spin button is not tied to the edit box by a buddy style; it only reports its steps,
      // and on_notify() works out the new value.
      node.spin = CreateWindowExW(
          0, UPDOWN_CLASSW, L"", child | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0, 0, 0, 0, page_,
          reinterpret_cast<HMENU>(static_cast<INT_PTR>(next_id_++)), module_instance(), nullptr);
      controls_[node.spin] = &node;
      SetWindowSubclass(hwnd, number_edit_proc, 1, reinterpret_cast<DWORD_PTR>(this));
    }
    break;
  }
  default:
    return; // panels have no control
  }
  node.hwnd = hwnd;
  controls_[hwnd] = &node;
  // The text block and toggle procedures read the node from here, so it must be set before
  // patch_control causes anything to be drawn.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&node));
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.body()), FALSE);
  if (element.kind == ElementKind::ComboBox) {
    // The selection field draws its text at its top: a field just higher than the text keeps
    // the text in its middle.
    SendMessageW(hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), combo_field_height());
  }
  // An element with nothing but its kind: compared with it, every attribute that is set counts as
  // changed, so one patch fills a new control.
  Element blank;
  blank.kind = element.kind;
  patch_control(node, blank);
}

// Used both to set the selection field and to measure the box, so the two heights agree.
int Renderer::combo_field_height() {
  MeasureDc dc(page_, fonts_.body());
  return dc.line_height() + scale(kComboTextPadding, fonts_.dpi());
}

// Brings the control in line with node.element, touching only what differs from the previous
// element. Resetting unchanged text would move the caret, and needless repaints would flicker.
void Renderer::patch_control(RenderNode& node, const Element& previous) {
  const Element& element = node.element;
  HWND hwnd = node.hwnd;
  if (hwnd == nullptr) {
    return;
  }
  if (element.is_enabled != previous.is_enabled) {
    // An element that does not say is enabled.
    EnableWindow(hwnd, element.is_enabled.value_or(true));
    if (node.spin != nullptr) {
      EnableWindow(node.spin, element.is_enabled.value_or(true));
    }
  }
  switch (element.kind) {
  case ElementKind::TextBlock:
    // Looked up on every patch, which is cheap as Fonts caches; measure() and the paint procedure
    // both use the result.
    node.font = fonts_.get(element.font_size.value_or(Fonts::kBodySize),
                           element.font_weight.value_or(FW_NORMAL));
    node.color = element.warning.value_or(false) ? warning_color()
                                                 : text_color(element.opacity.value_or(1.0));
    if (element.text != previous.text || element.font_size != previous.font_size ||
        element.font_weight != previous.font_weight || element.opacity != previous.opacity ||
        element.warning != previous.warning) {
      InvalidateRect(hwnd, nullptr, TRUE);
    }
    break;
  case ElementKind::Button:
  case ElementKind::CheckBox:
    // A new control is compared with a blank that has no children, so its text is then written in
    // any case.
    if (previous.children.empty() || content_text(element) != content_text(previous)) {
      SetWindowTextW(hwnd, widen(content_text(element)).c_str());
    }
    if (element.kind == ElementKind::CheckBox && element.is_checked != previous.is_checked) {
      SendMessageW(hwnd, BM_SETCHECK, element.is_checked.value_or(false) ? BST_CHECKED : 0, 0);
    }
    break;
  case ElementKind::ToggleSwitch:
    if (element.is_on != previous.is_on) {
      // Nothing to send: the toggle reads is_on from the node when it paints.
      InvalidateRect(hwnd, nullptr, TRUE);
    }
    break;
  case ElementKind::ComboBox: {
    const bool items_changed = element.items != previous.items;
    if (items_changed) {
      SendMessageW(hwnd, CB_RESETCONTENT, 0, 0);
      for (const std::string& item : element.items) {
        SendMessageW(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(item).c_str()));
      }
    }
    // Emptying the list also drops the selection, so it is set again after new items even if the
    // index is the same. An index of -1 selects nothing.
    if (items_changed || element.selected_index != previous.selected_index) {
      SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(element.selected_index.value_or(-1)), 0);
    }
    break;
  }
  case ElementKind::TextBox: {
    // Only a change of the tree itself reaches the box: what the user types stays, caret
    // and all, also while a write of it fails.
    if (element.text != previous.text) {
      const std::wstring text = widen(element.text.value_or(""));
      if (window_text(hwnd) != text) {
        SetWindowTextW(hwnd, text.c_str());
        if (previous.text) {
          // Changed from outside while shown: the caret goes to the end. A new box keeps its
          // view at the start.
          SendMessageW(hwnd, EM_SETSEL, text.size(), text.size());
        }
      }
    }
    break;
  }
  case ElementKind::PasswordBox:
    if (element.placeholder != previous.placeholder) {
      node.placeholder = widen(element.placeholder.value_or(""));
      InvalidateRect(hwnd, nullptr, TRUE);
    }
    break;
  case ElementKind::NumberBox:
    if (node.spin != nullptr &&
        (element.minimum != previous.minimum || element.maximum != previous.maximum)) {
      SendMessageW(node.spin, UDM_SETRANGE32, static_cast<WPARAM>(element.minimum.value_or(0)),
                   static_cast<LPARAM>(element.maximum.value_or(100)));
    }
    // resync is set by commit_number(). It makes the box show the tree's value again even when
    // that value has not changed, as when the user typed 500 and the tree stayed at 100.
    if (element.value != previous.value || node.resync) {
      node.resync = false;
      const std::wstring text = number_box_text(element.value.value_or(0));
      if (window_text(hwnd) != text) {
        SetWindowTextW(hwnd, text.c_str());
      }
    }
    break;
  default:
    break;
  }
}

// Sets node.size, in pixels, from the content and the width on offer; arrange() relies on it. A
// text block also gets its lines and line height here, so it must be measured before it can paint
// any text.
void Renderer::measure(RenderNode& node, int available) {
  const Element& element = node.element;
  const UINT dpi = fonts_.dpi();
  available = std::max(available, 0);
  auto text_of = [](const Element& e) { return widen(content_text(e)); };
  switch (element.kind) {
  case ElementKind::TextBlock: {
    MeasureDc dc(page_, node.font);
    const std::wstring text = widen(element.text.value_or(""));
    node.line_height = dc.line_height();
    // -1 stands for no width of its own: the block then becomes as wide as its text needs.
    int width = element.width ? scale(*element.width, dpi) : -1;
    if (element.wrap.value_or(false)) {
      node.lines = wrap_lines(dc.get(), text, width >= 0 ? width : available);
      if (width < 0) {
        width = 0;
        // A wrapped block shrinks to its longest line, so what follows it in a row stands close to
        // the text.
        for (const auto& line : node.lines) {
          width = std::max(width, text_width(dc.get(), line));
        }
      }
    } else {
      node.lines = {text};
      if (width < 0) {
        width = text_width(dc.get(), text);
        // Text of its own width that does not fit what is left (a long result line) breaks
        // into lines rather than being cut at the window's edge.
        if (width > available && available > 0) {
          node.lines = wrap_lines(dc.get(), text, available);
          width = available;
        }
      }
    }
    // At least one line high, so an empty text keeps its place.
    node.size = {width,
                 node.line_height * static_cast<int>(std::max<std::size_t>(node.lines.size(), 1))};
    return;
  }
  case ElementKind::Button: {
    MeasureDc dc(page_, fonts_.body());
    // At one to one, a text of 40 gives 40 + 28 = 68 and is raised to the minimum of 80; a text of
    // 100 gives 128.
    node.size = {std::max(text_width(dc.get(), text_of(element)) + 2 * scale(kButtonPadding, dpi),
                          scale(kButtonMinWidth, dpi)),
                 scale(kControlHeight, dpi)};
    return;
  }
  case ElementKind::CheckBox: {
    MeasureDc dc(page_, fonts_.body());
    int width = element.width ? scale(*element.width, dpi)
                              : text_width(dc.get(), text_of(element)) + scale(kCheckMark, dpi);
    if (element.min_width) {
      width = std::max(width, scale(*element.min_width, dpi));
    }
    node.size = {width, scale(kCheckHeight, dpi)};
    return;
  }
  case ElementKind::ToggleSwitch: {
    MeasureDc dc(page_, fonts_.body());
    // Room for the track, the gap and one word, as paint_toggle lays them out; the last 2 covers
    // the pixel by which the track is set in from the left.
    node.size = {scale(kToggleTrackWidth + kToggleGap, dpi) + text_width(dc.get(), L"关") + 2,
                 scale(kCheckHeight, dpi)};
    return;
  }
  case ElementKind::ComboBox: {
    MeasureDc dc(page_, fonts_.body());
    int widest = 0;
    for (const std::string& item : element.items) {
      widest = std::max(widest, text_width(dc.get(), widen(item)));
    }
    // As high as its selection field and the field's frame of 6.
    node.size = {std::max(widest + scale(kComboArrow, dpi), scale(kComboMinWidth, dpi)),
                 combo_field_height() + 6};
    return;
  }
  case ElementKind::TextBox:
  case ElementKind::PasswordBox:
  case ElementKind::NumberBox: {
    // An edit box puts its one line at the top: it is only as high as the line and its frame.
    MeasureDc dc(page_, fonts_.body());
    const int height = dc.line_height() + scale(kEditFrame, dpi);
    // A text box takes the width on offer between 120 and 320: 200 stays 200, 900 gives 320 and 50
    // gives 120.
    const int width =
        element.kind == ElementKind::NumberBox
            ? scale(kNumberBoxWidth, dpi)
            : std::min(scale(kTextBoxWidth, dpi), std::max(available, scale(120, dpi)));
    node.size = {width, height};
    return;
  }
  case ElementKind::ScrollViewer:
  case ElementKind::StackPanel: {
    const int margin = scale(element.margin.value_or(0), dpi);
    const int spacing = scale(element.spacing.value_or(0), dpi);
    // May turn negative in a narrow window; the measure() of the child raises it to zero.
    const int inner = available - 2 * margin;
    const bool horizontal = element.orientation == Orientation::Horizontal;
    int width = 0;
    int height = 0;
    int used = 0;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      RenderNode& child = *node.children[i];
      const int gap = i == 0 ? 0 : spacing;
      if (horizontal) {
        // Each child of a row is offered only what the earlier ones left, so a long text at the
        // end breaks within the rest.
        measure(child, inner - used - gap);
        used += gap + child.size.cx;
        width = used;
        height = std::max(height, static_cast<int>(child.size.cy));
      } else {
        measure(child, inner);
        width = std::max(width, static_cast<int>(child.size.cx));
        height += gap + child.size.cy;
      }
    }
    // In a column with margin 10, spacing 8 and children 30 and 24 high, the height is 30 + 8 + 24
    // + 20 = 82.
    node.size = {width + 2 * margin, height + 2 * margin};
    return;
  }
  default:
    node.size = {0, 0};
    return;
  }
}

// Places the node with its top left corner at x, y in page coordinates and passes down the places
// of its children. The batch handle is a reference because each DeferWindowPos may return a
// different one, and only the latest is valid.
void Renderer::arrange(RenderNode& node, int x, int y, HDWP& positions) {
  const Element& element = node.element;
  const UINT dpi = fonts_.dpi();
  if (node.hwnd != nullptr) {
    int width = node.size.cx;
    int height = node.size.cy;
    if (element.kind == ElementKind::ComboBox) {
      height += scale(kComboDropHeight, dpi); // the dropped-down list
    }
    if (element.kind == ElementKind::NumberBox) {
      width -= scale(kSpinWidth, dpi);
    }
    // Each control is painted anew where it lands. Copied bits would bring along whatever lay
    // on the old place (a row that has gone, part of another row), and since all the moves are
    // made at once, later ones copy pixels that earlier ones have already overwritten.
    constexpr UINT kMove = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS;
    positions = DeferWindowPos(positions, node.hwnd, nullptr, x, y, width, height, kMove);
    if (node.spin != nullptr) {
      positions = DeferWindowPos(positions, node.spin, nullptr, x + width, y,
                                 scale(kSpinWidth, dpi), node.size.cy, kMove);
    }
    if (element.kind == ElementKind::TextBlock) {
      // New line breaks can leave the window's place and size as they were, and then the move
      // alone would not repaint it.
      InvalidateRect(node.hwnd, nullptr, TRUE);
    }
    return;
  }
  const int margin = scale(element.margin.value_or(0), dpi);
  const int spacing = scale(element.spacing.value_or(0), dpi);
  const bool horizontal = element.orientation == Orientation::Horizontal;
  // Rows centre their children in this height: in a row of 30, a label of 24 starts 3 lower.
  const int inner_height = node.size.cy - 2 * margin;
  int cx = x + margin;
  int cy = y + margin;
  for (auto& child : node.children) {
    if (horizontal) {
      // A row's label and control line up on their middles.
      arrange(*child, cx, cy + (inner_height - child->size.cy) / 2, positions);
      cx += child->size.cx + spacing;
    } else {
      arrange(*child, cx, cy, positions);
      cy += child->size.cy + spacing;
    }
  }
}

// Runs after every change of tree, font size, scroll position or window. The order matters: the
// width gives the content height, that limits the scroll offset, and the offset shifts all
// positions.
void Renderer::layout() {
  if (!root_) {
    return;
  }
  RECT client{};
  GetClientRect(page_, &client);
  measure(*root_, client.right - client.left);
  content_height_ = root_->size.cy;
  const int view = client.bottom - client.top;
  // Content of 1000 in a view of 600 allows offsets 0 to 400; content that fits allows only 0.
  scroll_ = std::clamp(scroll_, 0, std::max(0, content_height_ - view));

  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  // The range is inclusive, and Windows lets the thumb reach nMax - nPage + 1: 999 - 600 + 1 =
  // 400, the same limit as the clamp above.
  info.nMax = std::max(0, content_height_ - 1);
  info.nPage = static_cast<UINT>(std::max(0, view));
  info.nPos = scroll_;
  SetScrollInfo(page_, SB_VERT, &info, TRUE);

  std::size_t windows = controls_.size();
  // Moving all windows in one batch keeps half-scrolled states off the screen. The count includes
  // spin buttons, which are in the map too.
  HDWP positions = BeginDeferWindowPos(static_cast<int>(std::max<std::size_t>(windows, 1)));
  // Starting above the page's top edge by the offset is all there is to scrolling.
  arrange(*root_, 0, -scroll_, positions);
  if (positions != nullptr) {
    EndDeferWindowPos(positions);
  }
}

// Takes any offset, since layout() clamps it to the content.
void Renderer::scroll_to(int y) {
  scroll_ = y;
  layout();
  InvalidateRect(page_, nullptr, TRUE);
}

// Passes a message on only if the element has a handler and the handler makes one of this event.
// Callers leave the node alone afterwards, since the sink could lead to an apply() that replaces
// it.
void Renderer::send(const RenderNode& node, const ControlEvent& event) {
  if (!node.element.handler) {
    return;
  }
  if (auto message = node.element.handler->message_for(event)) {
    sink_(std::move(*message));
  }
}

// Takes a value typed or stepped to. With 5 in the tree, typing "05" sends nothing and puts the
// text back to "5"; typing "8" sends ValueChanged, and resync stays set so that the next patch
// writes whatever the tree then holds. Leaving the box after Enter sends no second message once
// the tree has taken the value.
void Renderer::commit_number(RenderNode& node, std::optional<double> value) {
  node.resync = true;
  const auto shown = node.element.value;
  if (value && shown && !std::isnan(*value) && *value == *shown) {
    // Nothing changed: only the text goes back to the value's own form.
    applying_ = true;
    patch_control(node, node.element);
    applying_ = false;
    return;
  }
  send(node, event::ValueChanged{value});
}

void Renderer::on_command(HWND control, WORD code) {
  if (applying_) {
    return; // our own change
  }
  RenderNode* node = node_of(control);
  // Spin buttons map to the same node, so the window must also be the node's main control.
  if (node == nullptr || node->hwnd != control) {
    return;
  }
  const Element& element = node->element;
  switch (element.kind) {
  case ElementKind::Button:
    if (code == BN_CLICKED) {
      send(*node, event::Click{});
    }
    break;
  case ElementKind::CheckBox:
    if (code == BN_CLICKED) {
      // The new state is the opposite of the tree's, not read from the control, which does not
      // flip by itself; the mark changes when the tree does.
      send(*node, event::Toggled{!element.is_checked.value_or(false)});
    }
    break;
  case ElementKind::ToggleSwitch:
    if (code == BN_CLICKED) {
      send(*node, event::Toggled{!element.is_on.value_or(false)});
    }
    break;
  case ElementKind::ComboBox:
    if (code == CBN_SELCHANGE) {
      const LRESULT selected = SendMessageW(control, CB_GETCURSEL, 0, 0);
      // No selection is sent as an empty option, not as the error code turned into a huge index.
      send(*node, event::Selected{selected == CB_ERR ? std::nullopt
                                                     : std::optional<std::size_t>(
                                                           static_cast<std::size_t>(selected))});
    }
    break;
  case ElementKind::TextBox:
  case ElementKind::PasswordBox:
    if (code == EN_CHANGE) {
      if (element.kind == ElementKind::PasswordBox) {
        InvalidateRect(control, nullptr, TRUE); // the placeholder comes or goes
      }
      send(*node, event::TextChanged{narrow(window_text(control))});
    }
    break;
  case ElementKind::NumberBox:
    // Waits for the focus to leave, so half-typed numbers are not sent; Enter takes the way
    // through on_number_enter().
    if (code == EN_KILLFOCUS) {
      commit_number(*node, parsed_number(window_text(control)));
    }
    break;
  default:
    break;
  }
}

void Renderer::on_number_enter(HWND edit) {
  if (RenderNode* node = node_of(edit); node != nullptr && !applying_) {
    commit_number(*node, parsed_number(window_text(edit)));
  }
}

// Handles the steps of a number box's spin button. True means that result holds the answer for the
// page to return; anything else is left to the caller.
bool Renderer::on_notify(const NMHDR& header, LRESULT& result) {
  if (header.code != UDN_DELTAPOS || applying_) {
    return false;
  }
  RenderNode* node = node_of(header.hwndFrom);
  if (node == nullptr || node->spin != header.hwndFrom) {
    return false;
  }
  const auto& change = reinterpret_cast<const NMUPDOWN&>(header);
  // Steps from the text in the box, so a number typed but not yet committed counts. Text that is
  // no number falls back to the tree's value, or 0.
  double current = parsed_number(window_text(node->hwnd));
  if (std::isnan(current)) {
    current = node->element.value.value_or(0);
  }
  const double low = node->element.minimum.value_or(-1e300);
  const double high = node->element.maximum.value_or(1e300);
  // With a maximum of 10, a step up from 9 commits 10. A further step gives 11, is clamped to 10
  // again and, being equal to the tree's value, sends nothing.
  commit_number(*node, std::clamp(current + change.iDelta, low, high));
  // A nonzero answer stops the spin button from moving its own position.
  result = TRUE; // the value is ours to set
  return true;
}

// Searches depth first in tree order and returns the first control with this key. A panel with the
// key has no window, so the search goes on into its children; null means none was found.
HWND Renderer::find(std::string_view key) const {
  std::function<HWND(const RenderNode&)> search = [&](const RenderNode& node) -> HWND {
    if (node.element.key == key && node.hwnd != nullptr) {
      return node.hwnd;
    }
    for (const auto& child : node.children) {
      if (HWND found = search(*child)) {
        return found;
      }
    }
    return nullptr;
  };
  return root_ ? search(*root_) : nullptr;
}

// Null for windows that are not the renderer's and for those destroy() has already taken out of
// the map.
RenderNode* Renderer::node_of(HWND control) const {
  const auto found = controls_.find(control);
  return found == controls_.end() ? nullptr : found->second;
}

} // namespace kestrune::settings::win32
