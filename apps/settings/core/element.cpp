/*
 * Builds the tree of elements that describes the settings window, prints it as text and pairs the
 * children of two successive trees. The builder functions start from a bare element of one kind
 * and fill in the properties that kind needs; the interactive ones also attach a message, from
 * which the element's key is derived. That key is what the search and the pairing go by, so
 * changing how it is formed changes which elements are found and which are taken to be the same
 * control.
 */
#include "apps/settings/core/element.h"

#include "apps/settings/core/internal/text_form.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>

namespace kestrune::settings {
namespace {

struct SymbolInfo {
  std::string_view name;
  char16_t glyph;
};

// Looked up by the numeric value of Symbol, without a range check: the rows must stand in the
// order of the enumerators, and a new symbol needs its row at the matching position.
constexpr std::array<SymbolInfo, 9> kSymbols{{
    {"Setting", u'\xE115'},
    {"View", u'\xE18B'},
    {"Keyboard", u'\xE144'},
    {"World", u'\xE128'},
    {"Audio", u'\xE189'},
    {"Library", u'\xE1D3'},
    {"List", u'\xE14C'},
    {"Repair", u'\xE15E'},
    {"Help", u'\xE11B'},
}};

// Indexed by the numeric value of ElementKind in the same way, so the order here must follow the
// enumeration.
constexpr std::array<std::string_view, 13> kKindNames{
    "Window",  "NavigationView", "NavigationViewItem", "StackPanel", "ScrollViewer", "TextBlock",
    "TextBox", "PasswordBox",    "NumberBox",          "ComboBox",   "ToggleSwitch", "CheckBox",
    "Button",
};

std::string flag(bool on) {
  return on ? "true" : "false";
}

// A control's handler shows the variant and what the page bound to it; a button's shows the
// whole message it sends.
std::string handler_text(const Element& element) {
  // The handler must be set; dump_into checks that before it calls.
  const SettingsMessage& message = element.handler->prototype;
  if (element.kind == ElementKind::Button) {
    return describe_message(message);
  }
  std::string text(message_name(message));
  // The fields are probed at compile time for each message type. `key` wins over `name`, and a
  // message with neither shows its bare name, so a new message type needs no change here.
  std::visit(
      [&text](const auto& m) {
        if constexpr (requires { m.key; }) {
          text += "(" + internal::quoted_text(m.key) + ")";
        } else if constexpr (requires { m.name; }) {
          text += "(" + internal::quoted_text(m.name) + ")";
        }
      },
      message);
  return text;
}

// Writes one line for the element and then its children, each level indented two more spaces.
// Properties come in the fixed order of the code below and an unset one leaves no trace, so equal
// trees give equal text; reordering the checks changes every dump that has both properties.
void dump_into(std::string& out, const Element& element, int depth) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out += element_kind_name(element.kind);
  if (!element.key.empty()) {
    out += " #" + element.key;
  }
  auto add = [&out](std::string_view name, const std::string& value) {
    out += ' ';
    out += name;
    out += '=';
    out += value;
  };
  if (element.text)
    add("text", internal::quoted_text(*element.text));
  if (element.placeholder)
    add("placeholder", internal::quoted_text(*element.placeholder));
  // A combo box prints its list even when empty, as items=[], so that a missing set of choices can
  // be seen; other kinds leave an empty list out.
  if (!element.items.empty() || element.kind == ElementKind::ComboBox) {
    std::string items = "[";
    for (std::size_t i = 0; i < element.items.size(); ++i) {
      items += (i == 0 ? "" : ", ") + internal::quoted_text(element.items[i]);
    }
    add("items", items + "]");
  }
  if (element.selected_index)
    add("selected_index", std::to_string(*element.selected_index));
  if (element.minimum)
    add("minimum", internal::number_text(*element.minimum));
  if (element.maximum)
    add("maximum", internal::number_text(*element.maximum));
  if (element.value)
    add("value", internal::number_text(*element.value));
  if (element.is_on)
    add("is_on", flag(*element.is_on));
  if (element.is_checked)
    add("is_checked", flag(*element.is_checked));
  if (element.is_enabled)
    add("is_enabled", flag(*element.is_enabled));
  if (element.tag)
    add("tag", internal::quoted_text(*element.tag));
  if (element.icon) {
    // A char16_t takes at most four hexadecimal digits, so eight bytes hold them and the
    // terminator. The symbol Setting prints as Setting(E115).
    char glyph[8];
    std::snprintf(glyph, sizeof glyph, "%04X", static_cast<unsigned>(symbol_glyph(*element.icon)));
    add("icon", std::string(symbol_name(*element.icon)) + "(" + glyph + ")");
  }
  if (element.selected)
    add("selected", flag(*element.selected));
  if (element.pane_title)
    add("pane_title", internal::quoted_text(*element.pane_title));
  if (element.open_pane_length)
    add("open_pane_length", internal::number_text(*element.open_pane_length));
  if (element.orientation) {
    add("orientation", *element.orientation == Orientation::Horizontal ? "horizontal" : "vertical");
  }
  if (element.spacing)
    add("spacing", internal::number_text(*element.spacing));
  if (element.margin)
    add("margin", internal::number_text(*element.margin));
  if (element.width)
    add("width", internal::number_text(*element.width));
  if (element.min_width)
    add("min_width", internal::number_text(*element.min_width));
  if (element.font_size)
    add("font_size", internal::number_text(*element.font_size));
  if (element.font_weight)
    add("font_weight", std::to_string(*element.font_weight));
  if (element.wrap)
    add("wrap", flag(*element.wrap));
  if (element.opacity)
    add("opacity", internal::number_text(*element.opacity));
  if (element.warning)
    add("warning", flag(*element.warning));
  if (element.handler)
    add("on", handler_text(element));
  out += '\n';
  for (const Element& child : element.children) {
    dump_into(out, child, depth + 1);
  }
}

// A control is keyed by its message and what the page bound to it ("FuzzyRule:an_ang").
std::string handler_key(const SettingsMessage& message) {
  // Messages of one type that carry neither `key` nor `name` give the same key. Among such
  // controls find_element returns the first, and match_children pairs them in their order.
  std::string key(message_name(message));
  std::visit(
      [&key](const auto& m) {
        if constexpr (requires { m.key; }) {
          key += ":" + m.key;
        } else if constexpr (requires { m.name; }) {
          key += ":" + m.name;
        }
      },
      message);
  return key;
}

Element with_handler(Element element, SettingsMessage message) {
  // The key is read from the message before the next line moves it away; the other order would
  // read a moved-from value.
  element.key = handler_key(message);
  element.handler = Handler{std::move(message)};
  return element;
}

Element kind_of(ElementKind kind) {
  Element element;
  element.kind = kind;
  return element;
}

} // namespace

std::string_view element_kind_name(ElementKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

std::string_view symbol_name(Symbol symbol) {
  return kSymbols[static_cast<std::size_t>(symbol)].name;
}

char16_t symbol_glyph(Symbol symbol) {
  return kSymbols[static_cast<std::size_t>(symbol)].glyph;
}

Element text_block(std::string text) {
  Element element = kind_of(ElementKind::TextBlock);
  element.text = std::move(text);
  return element;
}

Element stack_panel(Orientation orientation, double spacing, std::vector<Element> children) {
  Element element = kind_of(ElementKind::StackPanel);
  // Vertical is left unset rather than stored, so the dump of a vertical panel shows no
  // orientation.
  if (orientation == Orientation::Horizontal) {
    element.orientation = orientation;
  }
  element.spacing = spacing;
  element.children = std::move(children);
  return element;
}

Element scroll_viewer(Element content) {
  Element element = kind_of(ElementKind::ScrollViewer);
  element.children.push_back(std::move(content));
  return element;
}

Element button(std::string text, SettingsMessage message) {
  Element element = with_handler(kind_of(ElementKind::Button), std::move(message));
  // The label is a TextBlock child and not the button's own text, which is why content_text also
  // looks among the children.
  element.children.push_back(text_block(std::move(text)));
  return element;
}

Element check_box(std::string text, bool checked, SettingsMessage message) {
  Element element = with_handler(kind_of(ElementKind::CheckBox), std::move(message));
  element.is_checked = checked;
  element.children.push_back(text_block(std::move(text)));
  return element;
}

Element toggle_switch(bool on, SettingsMessage message) {
  Element element = with_handler(kind_of(ElementKind::ToggleSwitch), std::move(message));
  element.is_on = on;
  return element;
}

Element combo_box(std::vector<std::string> items, std::optional<std::size_t> selected,
                  SettingsMessage message) {
  Element element = with_handler(kind_of(ElementKind::ComboBox), std::move(message));
  element.items = std::move(items);
  // No selection is stored as -1, not left unset, so the property is present on each combo box
  // built here and an earlier selection can be told from none.
  element.selected_index = selected ? static_cast<std::int64_t>(*selected) : -1;
  return element;
}

Element number_box(double minimum, double maximum, double value, SettingsMessage message) {
  Element element = with_handler(kind_of(ElementKind::NumberBox), std::move(message));
  element.minimum = minimum;
  element.maximum = maximum;
  element.value = value;
  return element;
}

Element text_box(std::string text, SettingsMessage message) {
  Element element = with_handler(kind_of(ElementKind::TextBox), std::move(message));
  element.text = std::move(text);
  return element;
}

// Unlike text_box this takes no present text, so the element has no content to show.
Element password_box(SettingsMessage message) {
  return with_handler(kind_of(ElementKind::PasswordBox), std::move(message));
}

// Relies on the content being the last child, after the menu items. Two items followed by a
// ScrollViewer give the ScrollViewer; items alone, or no children, give null. The pointer leads
// into the given tree and is valid only while that tree stays unchanged.
const Element* navigation_content(const Element& navigation_view) {
  if (navigation_view.children.empty() ||
      navigation_view.children.back().kind == ElementKind::NavigationViewItem) {
    return nullptr;
  }
  return &navigation_view.children.back();
}

// Searches depth first, the element itself before its children, and returns the first match. An
// empty key matches the first element that has none, which may be the root. The result points into
// the tree.
const Element* find_element(const Element& root, std::string_view key) {
  if (root.key == key) {
    return &root;
  }
  for (const Element& child : root.children) {
    if (const Element* found = find_element(child, key)) {
      return found;
    }
  }
  return nullptr;
}

// The element's own text comes first, even when it is empty, then the first direct TextBlock child
// that has text; deeper levels are not searched. The view refers to the element's string, so the
// element must outlive it.
std::string_view content_text(const Element& element) {
  if (element.text) {
    return *element.text;
  }
  for (const Element& child : element.children) {
    if (child.kind == ElementKind::TextBlock && child.text) {
      return *child.text;
    }
  }
  return {};
}

std::string dump(const Element& root) {
  std::string out;
  dump_into(out, root, 0);
  return out;
}

// Gives, for each new child, the index of the old child it continues, or none if it has to be made
// anew. A keyed child may have moved and is searched for everywhere; one without a key matches
// only at its own position. With old children A, B and an unkeyed text, and new children B, text,
// text, the result is 1, none, 2.
std::vector<std::optional<std::size_t>> match_children(const std::vector<Element>& previous,
                                                       const std::vector<Element>& next) {
  std::vector<std::optional<std::size_t>> matches(next.size());
  std::vector<bool> used(previous.size(), false);
  for (std::size_t i = 0; i < next.size(); ++i) {
    const Element& child = next[i];
    if (!child.key.empty()) {
      for (std::size_t j = 0; j < previous.size(); ++j) {
        // The kind must agree as well as the key, and an old child is given out once, so duplicate
        // keys pair off from the front instead of sharing one old child.
        if (!used[j] && previous[j].key == child.key && previous[j].kind == child.kind) {
          matches[i] = j;
          used[j] = true;
          break;
        }
      }
    } else if (i < previous.size() && !used[i] && previous[i].key.empty() &&
               previous[i].kind == child.kind) {
      matches[i] = i;
      used[i] = true;
    }
  }
  return matches;
}

} // namespace kestrune::settings
