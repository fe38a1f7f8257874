// The pieces every page is built from: the page frame with its title, option rows that put a
// label in a fixed column beside one control, and the small faded description texts.
//
//   Element row = toggle_row("悬浮状态条", "桌面上常驻……",
//                            toggle_switch(on, message::StatusBar{}));
//   return page_frame("候选窗口", stack_panel(Orientation::Vertical, 16, {row, ...}));
#pragma once

#include "apps/settings/core/element.h"

#include <string_view>

namespace kestrune::settings {

inline constexpr double kLabelWidth = 220;
inline constexpr double kLabelSpacing = 12;
inline constexpr double kDescriptionSpacing = 4;
inline constexpr double kDescriptionFontSize = 12;
inline constexpr double kDescriptionOpacity = 0.6;
inline constexpr double kTitleFontSize = 24;
inline constexpr int kSemibold = 600;
inline constexpr double kTitleSpacing = 16;
inline constexpr double kPageMargin = 24;

// 12-point wrapping text at 60 % opacity.
Element description_text(std::string_view text);

// A scroll viewer holding the title (24 points, semibold) above the body, 16 apart, with a
// margin of 24 all round.
Element page_frame(std::string_view title, Element body);

// A page frame with the page's message line (wrapping, semibold, in the warning colour, keyed
// "notice") between its title and its body.
Element with_notice(Element page, std::string_view notice);

// The label (220 wide) and the control, 12 apart; with a description, the description below
// them, 4 apart. The row is keyed by its label.
Element text_box_row(std::string_view label, std::string_view description, Element text_box);
Element number_box_row(std::string_view label, std::string_view description, Element number_box);
Element toggle_row(std::string_view label, std::string_view description, Element toggle);
Element combo_box_row(std::string_view label, std::string_view description, Element combo_box);
Element password_box_row(std::string_view label, std::string_view description,
                         Element password_box);

// The label and an element built by the page (a button, or a panel holding one); never a
// description.
Element button_row(std::string_view label, Element element);

} // namespace kestrune::settings
