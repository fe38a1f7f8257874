// The renderer of element trees into native controls inside one page window. It creates a
// control per element (panels are only layout), and when the next tree comes it keeps every
// control whose element it continues (matched by key, then by place and kind) and changes
// only the properties that differ from the previous tree. A change it makes itself never
// reaches a handler; events of the user go to the sink as messages.
//
//   Renderer renderer(page_window, [&](SettingsMessage m) { queue(std::move(m)); });
//   renderer.apply(settings.view(context) page content);
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/settings/core/element.h"

namespace kestrune::settings::win32 {

// The fonts of one DPI, made on first use: the UI face at a size in device-independent
// pixels and a weight.
class Fonts {
public:
  explicit Fonts(UINT dpi = 96) : dpi_(dpi) {}
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  HFONT get(double size, int weight);
  HFONT body() { return get(kBodySize, FW_NORMAL); }
  UINT dpi() const { return dpi_; }
  void set_dpi(UINT dpi);

  static constexpr double kBodySize = 14;

private:
  UINT dpi_;
  std::map<std::pair<int, int>, HFONT> fonts_;
};

struct RenderNode;

class Renderer {
public:
  using Sink = std::function<void(SettingsMessage)>;

  Renderer(HWND page, Sink sink);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Brings the controls in line with `content`; a root of another key or kind is built anew
  // and scrolled to the top.
  void apply(const Element& content);
  // Fonts and sizes for a new DPI; the controls are made again.
  void set_dpi(UINT dpi);
  // Places every control for the page window's current size and scroll position.
  void layout();
  void scroll_to(int y);
  int scroll_position() const { return scroll_; }
  int content_height() const { return content_height_; }

  // From the page window's procedure.
  void on_command(HWND control, WORD code);
  bool on_notify(const NMHDR& header, LRESULT& result);
  void on_number_enter(HWND edit);

  // The control of the first element with `key`, depth first; none when it has no control.
  HWND find(std::string_view key) const;
  // The node behind a control window.
  RenderNode* node_of(HWND control) const;
  Fonts& fonts() { return fonts_; }
  HWND page() const { return page_; }

private:
  std::unique_ptr<RenderNode> build(const Element& element);
  void update(RenderNode& node, const Element& element);
  void destroy(RenderNode& node);
  void create_control(RenderNode& node);
  void patch_control(RenderNode& node, const Element& previous);
  void measure(RenderNode& node, int available);
  int combo_field_height();
  void arrange(RenderNode& node, int x, int y, HDWP& positions);
  void commit_number(RenderNode& node, std::optional<double> value);
  void send(const RenderNode& node, const ControlEvent& event);

  HWND page_;
  Sink sink_;
  Fonts fonts_;
  std::unique_ptr<RenderNode> root_;
  std::map<HWND, RenderNode*> controls_;
  int scroll_ = 0;
  int content_height_ = 0;
  bool applying_ = false;
  int next_id_ = 100;
};

// A rendered element: the element as last applied (without its children, which are the
// child nodes), its controls, and its measured place.
struct RenderNode {
  Element element;
  HWND hwnd = nullptr;
  HWND spin = nullptr; // a number box's up-down control
  std::vector<std::unique_ptr<RenderNode>> children;
  SIZE size{};
  // Text blocks: what is painted, in this font and colour.
  std::vector<std::wstring> lines;
  HFONT font = nullptr;
  COLORREF color = 0;
  int line_height = 0;
  // A number box shows the tree's value again at the next render, even when it is unchanged
  // (after the user committed a value that the update clamped or failed to write).
  bool resync = false;
  // A toggle switch while the mouse button is down on it.
  bool pressed = false;
  // A password box's placeholder, drawn by us while the box is empty.
  std::wstring placeholder;
};

// The window classes of the settings window's own controls: text blocks and toggle switches.
void register_control_classes(HINSTANCE instance);

inline constexpr wchar_t kTextBlockClass[] = L"KestruneSettingsText";
inline constexpr wchar_t kToggleClass[] = L"KestruneSettingsToggle";

// Colours of the window.
COLORREF window_background();
COLORREF text_color(double opacity);
COLORREF accent_color();
COLORREF warning_color();

} // namespace kestrune::settings::win32
