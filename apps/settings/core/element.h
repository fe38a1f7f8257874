// The element tree: how the settings program describes its window. The pages are built as
// trees of these plain values at every render; the Windows program draws a tree with native
// controls and, after each message, patches the controls from the difference between the old
// tree and the new one.
//
//   Element row = stack_panel(Orientation::Horizontal, 12, {label, control});
//   std::string text = dump(row);      // readable, one element per line, for tests
//
// Handlers are message values (Handler), so two trees built from the same state compare
// equal, handlers included. A key names an element among its siblings; keyless siblings are
// told apart by position and kind (match_children).
#pragma once

#include "apps/settings/core/settings_message.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::settings {

enum class ElementKind : std::uint8_t {
  Window,
  NavigationView,
  NavigationViewItem,
  StackPanel,
  ScrollViewer,
  TextBlock,
  TextBox,
  PasswordBox,
  NumberBox,
  ComboBox,
  ToggleSwitch,
  CheckBox,
  Button,
};

std::string_view element_kind_name(ElementKind kind);

enum class Orientation : std::uint8_t { Vertical, Horizontal };

// The icons of the navigation items, with the glyph of each in the Segoe MDL2 Assets font.
enum class Symbol : std::uint8_t {
  Setting,
  View,
  Keyboard,
  World,
  Audio,
  Library,
  List,
  Repair,
  Help,
};

std::string_view symbol_name(Symbol symbol);
char16_t symbol_glyph(Symbol symbol);

// What a control sends when its event fires: the message with the event's value filled in
// (message_with_event), or, for a button, the message as it is.
struct Handler {
  SettingsMessage prototype;

  std::optional<SettingsMessage> message_for(const ControlEvent& event) const {
    return message_with_event(prototype, event);
  }

  friend bool operator==(const Handler&, const Handler&) = default;
};

// One node. Only the properties a builder sets are present; the others keep the control's
// default. Lengths are device-independent pixels, font sizes points, the weight the OpenType
// number (600 semibold), opacity a fraction.
struct Element {
  ElementKind kind = ElementKind::StackPanel;
  std::string key;

  // Window title, TextBlock text, TextBox text. A PasswordBox never carries one.
  std::optional<std::string> text;
  std::optional<std::string> placeholder;     // TextBox, PasswordBox
  std::vector<std::string> items;             // ComboBox
  std::optional<std::int64_t> selected_index; // ComboBox; -1: nothing selected
  std::optional<double> minimum;              // NumberBox
  std::optional<double> maximum;
  std::optional<double> value;
  std::optional<bool> is_on;      // ToggleSwitch
  std::optional<bool> is_checked; // CheckBox
  std::optional<bool> is_enabled;
  std::optional<std::string> tag; // NavigationViewItem
  std::optional<Symbol> icon;
  std::optional<bool> selected;
  std::optional<std::string> pane_title; // NavigationView
  std::optional<double> open_pane_length;
  std::optional<Orientation> orientation; // StackPanel (vertical when absent)
  std::optional<double> spacing;
  std::optional<double> margin; // the same on all four sides
  std::optional<double> width;
  std::optional<double> min_width; // CheckBox: at least this wide, wider for a longer text
  std::optional<double> font_size;
  std::optional<int> font_weight;
  std::optional<bool> wrap;
  std::optional<double> opacity;
  std::optional<bool> warning; // TextBlock: in the colour of warnings

  std::optional<Handler> handler;

  // Panels: their children. ScrollViewer, Window: one child, the content. Button, CheckBox,
  // NavigationViewItem: one TextBlock, the content. NavigationView: its items, then the
  // content as the last child.
  std::vector<Element> children;

  friend bool operator==(const Element&, const Element&) = default;
};

// Builders of the plain elements; the page builders set further properties on the result.
Element text_block(std::string text);
Element stack_panel(Orientation orientation, double spacing, std::vector<Element> children);
Element scroll_viewer(Element content);
Element button(std::string text, SettingsMessage message);
Element check_box(std::string text, bool checked, SettingsMessage message);
Element toggle_switch(bool on, SettingsMessage message);
Element combo_box(std::vector<std::string> items, std::optional<std::size_t> selected,
                  SettingsMessage message);
Element number_box(double minimum, double maximum, double value, SettingsMessage message);
Element text_box(std::string text, SettingsMessage message);
// Its password is never set from the tree: the box keeps what the user typed.
Element password_box(SettingsMessage message);

// The NavigationView's content (its last child when that is no item), if any.
const Element* navigation_content(const Element& navigation_view);

// The first element of the tree, depth first, whose key is `key`.
const Element* find_element(const Element& root, std::string_view key);

// The text of an element's content TextBlock (Button, CheckBox, NavigationViewItem), or its
// own text.
std::string_view content_text(const Element& element);

// One line per element, children indented by two spaces: the kind, "#key", the properties
// that are set in a fixed order, then "on=" and the handler.
std::string dump(const Element& root);

// For each child of `next`, the child of `previous` it continues, if any: a keyed child takes
// the first unused earlier sibling of the same key and kind; a keyless child takes the keyless
// earlier sibling of the same kind at its own position. The renderer keeps the controls of a
// matched child and patches them; unmatched ones are made anew.
std::vector<std::optional<std::size_t>> match_children(const std::vector<Element>& previous,
                                                       const std::vector<Element>& next);

} // namespace kestrune::settings
