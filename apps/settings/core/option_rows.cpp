/*
 * Assembles option rows and page frames from the plain builders of element.h. The typed row
 * functions go through option_row, which adds the description and key to what row_line lays out;
 * button_row calls row_line directly. with_notice relies on the nesting page_frame produces, so a
 * page is framed first and given its notice afterwards.
 */
#include "apps/settings/core/option_rows.h"

#include <string>
#include <utility>

namespace kestrune::settings {
namespace {

// The fixed label width lines the controls of successive rows up: each starts 220 + 12 = 232
// pixels from the row's left edge.
Element row_line(std::string_view label, Element control) {
  Element label_block = text_block(std::string(label));
  label_block.width = kLabelWidth;
  return stack_panel(Orientation::Horizontal, kLabelSpacing,
                     {std::move(label_block), std::move(control)});
}

Element option_row(std::string_view label, std::string_view description, Element control) {
  Element row = row_line(label, std::move(control));
  if (!description.empty()) {
    row = stack_panel(Orientation::Vertical, kDescriptionSpacing,
                      {std::move(row), description_text(description)});
  }
  // Set last, because a description replaces `row` with a new outer panel, and match_children
  // looks for keys among siblings, not inside them.
  row.key = std::string(label);
  return row;
}

} // namespace

Element description_text(std::string_view text) {
  Element element = text_block(std::string(text));
  element.font_size = kDescriptionFontSize;
  element.wrap = true;
  element.opacity = kDescriptionOpacity;
  return element;
}

Element page_frame(std::string_view title, Element body) {
  Element heading = text_block(std::string(title));
  heading.font_size = kTitleFontSize;
  heading.font_weight = kSemibold;
  Element panel =
      stack_panel(Orientation::Vertical, kTitleSpacing, {std::move(heading), std::move(body)});
  panel.margin = kPageMargin;
  return scroll_viewer(std::move(panel));
}

Element with_notice(Element page, std::string_view notice) {
  Element line = text_block(std::string(notice));
  line.key = "notice";
  line.font_weight = kSemibold;
  line.wrap = true;
  line.warning = true;
  // `page` must come from page_frame: its only child is the panel {title, body}, which becomes
  // {title, notice, body}. With no child, or an empty panel, these two lines would be undefined
  // behaviour.
  Element& panel = page.children.front();
  panel.children.insert(panel.children.begin() + 1, std::move(line));
  return page;
}

Element text_box_row(std::string_view label, std::string_view description, Element text_box) {
  return option_row(label, description, std::move(text_box));
}

Element number_box_row(std::string_view label, std::string_view description, Element number_box) {
  return option_row(label, description, std::move(number_box));
}

Element toggle_row(std::string_view label, std::string_view description, Element toggle) {
  return option_row(label, description, std::move(toggle));
}

Element combo_box_row(std::string_view label, std::string_view description, Element combo_box) {
  return option_row(label, description, std::move(combo_box));
}

Element password_box_row(std::string_view label, std::string_view description,
                         Element password_box) {
  return option_row(label, description, std::move(password_box));
}

Element button_row(std::string_view label, Element element) {
  Element row = row_line(label, std::move(element));
  // An empty label, as cloud_page passes, gives an empty key, yet the label column still keeps its
  // width.
  row.key = std::string(label);
  return row;
}

} // namespace kestrune::settings
