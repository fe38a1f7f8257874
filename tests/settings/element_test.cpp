/*
 * Checks the tree of plain values that describes a settings page. Builder functions make elements
 * with a message bound to them, dump prints the tree and equality compares it. When a control
 * reports an event, message_with_event fills that bound message, and match_children pairs a new
 * list of children with the old one, so that elements can be kept across renders.
 */
#include "apps/settings/core/element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "apps/settings/core/option_rows.h"

namespace kestrune::settings::element_test {
namespace {

TEST(SettingsElement, DumpShowsKindsKeysPropertiesAndHandlersOneLineEach) {
  Element row = toggle_row("悬浮状态条", "可拖动的小条", toggle_switch(true, message::StatusBar{}));
  Element tree = stack_panel(Orientation::Vertical, 16,
                             {std::move(row), button("移除", message::RemoveDictionary{"law"}),
                              combo_box({"v", "u"}, std::nullopt, message::ExpressionKey{})});
  // Defaults are left out: a vertical panel prints no orientation, and spacing 0 would not be seen
  // in the text block lines. A missing selection is printed as -1. Keys come from the row's title
  // or the bound message, and RemoveDictionary adds its argument, which keeps the remove buttons
  // of several dictionaries apart.
  EXPECT_EQ(dump(tree),
            "StackPanel spacing=16\n"
            "  StackPanel #悬浮状态条 spacing=4\n"
            "    StackPanel orientation=horizontal spacing=12\n"
            "      TextBlock text=\"悬浮状态条\" width=220\n"
            "      ToggleSwitch #StatusBar is_on=true on=StatusBar\n"
            "    TextBlock text=\"可拖动的小条\" font_size=12 wrap=true opacity=0.6\n"
            "  Button #RemoveDictionary:law on=RemoveDictionary(\"law\")\n"
            "    TextBlock text=\"移除\"\n"
            "  ComboBox #ExpressionKey items=[\"v\", \"u\"] selected_index=-1 on=ExpressionKey\n");
}

TEST(SettingsElement, TreesBuiltAlikeCompareEqualHandlersIncluded) {
  // Each call builds a separate tree, so equality here rests on values and not on identity.
  auto build = [](bool on, std::string key) {
    return stack_panel(Orientation::Horizontal, 12,
                       {check_box("an ↔ ang", on, message::FuzzyRule{std::move(key), false})});
  };
  EXPECT_EQ(build(true, "an_ang"), build(true, "an_ang"));
  EXPECT_NE(build(true, "an_ang"), build(false, "an_ang"));
  EXPECT_NE(build(true, "an_ang"), build(true, "en_eng")); // another message bound
}

TEST(SettingsElement, EventsFillTheMessageOfTheirKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    SettingsMessage prototype;
    ControlEvent event;
    std::optional<SettingsMessage> expected;
  };
  // The event replaces the open value and leaves the rest of the prototype: FuzzyRule{"an_ang",
  // false} with Toggled{true} keeps "an_ang" and becomes true. An event of the right kind without
  // a value, such as Selected{}, still gives a message; nullopt is for events of the wrong kind.
  const Case cases[] = {
      {message::SelectPage{}, event::Navigated{"usage"}, message::SelectPage{"usage"}},
      {message::SelectPage{}, event::Navigated{}, message::SelectPage{}},
      {message::Theme{}, event::Selected{2}, message::Theme{2}},
      {message::Theme{}, event::Selected{}, message::Theme{}},
      {message::PageSize{}, event::ValueChanged{2.5}, message::PageSize{2.5}},
      {message::StatusBar{}, event::Toggled{true}, message::StatusBar{true}},
      {message::FuzzyRule{"an_ang", false}, event::Toggled{true},
       message::FuzzyRule{"an_ang", true}},
      {message::ImportedDictionary{"x", true}, event::Toggled{false},
       message::ImportedDictionary{"x", false}},
      {message::Model{}, event::TextChanged{"m\"1"}, message::Model{"m\"1"}},
      {message::ApiKey{}, event::TextChanged{"sk-1"}, message::ApiKey{"sk-1"}},
      // A button sends its message as it is.
      {message::RemoveDictionary{"law"}, event::Click{}, message::RemoveDictionary{"law"}},
      // An event that does not fit the message gives nothing.
      {message::StatusBar{}, event::Selected{1}, std::nullopt},
      {message::Theme{}, event::TextChanged{"dark"}, std::nullopt},
      {message::ImportDictionary{}, event::Toggled{true}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_with_event(c.prototype, c.event), c.expected)
        << describe_message(c.prototype);
  }
  // NaN is carried as it came; update decides what it means.
  const auto emptied = message_with_event(message::Slots{}, event::ValueChanged{nan});
  // NaN is unequal to itself, so this case cannot stand in the table above and is checked with
  // isnan. The assertion guards the dereference that follows.
  ASSERT_TRUE(emptied.has_value());
  EXPECT_TRUE(std::isnan(*std::get<message::Slots>(*emptied).value));
}

TEST(SettingsElement, MessagesKeepTheirTagsAndNeverShowTheKey) {
  // Tags count from 0, so the last of 41 messages has tag 40. Adding, removing or moving a message
  // shifts the tags after it, and the samples from the start, middle and end make that visible.
  EXPECT_EQ(kSettingsMessageCount, 41u);
  EXPECT_EQ(message_tag(message::SelectPage{}), 0u);
  EXPECT_EQ(message_tag(message::TestConnection{}), 19u);
  EXPECT_EQ(message_tag(message::FuzzyRule{}), 28u);
  EXPECT_EQ(message_tag(message::OpenRepository{}), 40u);
  EXPECT_EQ(message_name(message::TranslateSelectionKeys{}), "TranslateSelectionKeys");
  // Descriptions end up in readable output, as in the failure text of the event test, so the key
  // is replaced by an ellipsis.
  EXPECT_EQ(describe_message(message::ApiKey{"sk-secret"}), "ApiKey(…)");
  EXPECT_EQ(describe_message(message::ConnectionTested{std::unexpected("已取消")}),
            "ConnectionTested(error \"已取消\")");
}

TEST(SettingsElement, ChildrenMatchByKeyThenByPositionAndKind) {
  auto keyed = [](std::string key) {
    // The text block has to take its copy of the key before the next line moves the string away.
    Element e = text_block(key);
    e.key = std::move(key);
    return e;
  };
  const std::vector<Element> before{keyed("a"), keyed("b"), text_block("x"),
                                    toggle_switch(true, message::Sentence{})};
  // "b" removed, "c" added, the keyless text block stays at its place.
  const std::vector<Element> after{keyed("a"), keyed("c"), text_block("y"),
                                   toggle_switch(false, message::Sentence{})};
  // Entry i belongs to new child i and holds the index of its old partner. "a" stays 0, "c" has
  // none, and the text block without a key pairs with index 2 although its text changed. The
  // switch has its message's name as key and is found at 3.
  const std::vector<std::optional<std::size_t>> expected{0, std::nullopt, 2, 3};
  EXPECT_EQ(match_children(before, after), expected);

  // Keys move with their elements; a keyless element of another kind is made anew.
  const std::vector<Element> moved{keyed("b"), keyed("a"),
                                   stack_panel(Orientation::Vertical, 0, {})};
  // "b" and "a" are found at their old places 1 and 0. The panel has no key, and the old child at
  // its position is a text block, so it gets no partner.
  const std::vector<std::optional<std::size_t>> moved_expected{1, 0, std::nullopt};
  EXPECT_EQ(match_children(before, moved), moved_expected);
}

} // namespace
} // namespace kestrune::settings::element_test
