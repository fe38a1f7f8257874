/*
 * Checks the settings view as plain data: each test opens Settings on its own user folder, calls
 * view() and looks at the Element tree it returns, so no real window is needed. The tree is read
 * in two ways, as dump() text compared with navigation_dump(), and directly through children, keys
 * and the navigation handler. Settings::page is the state that drives the results: it decides both
 * the selected item and the content page. A test that changes it must call view() again, because
 * an Element already returned is a separate value.
 */
#include "apps/settings/core/settings.h"

#include <gtest/gtest.h>

#include "settings_test_support.h"

namespace kestrune::settings::view_test {
namespace {

using namespace settings_test_support;

// The items of the navigation pane, with `selected` the one marked selected (none: "").
std::string navigation_dump(std::string_view selected) {
  const std::pair<std::string_view, std::string_view> items[] = {
      {"general", "Setting(E115)"}, {"candidates", "View(E18B)"}, {"shortcut", "Keyboard(E144)"},
      {"cloud", "World(E128)"},     {"fuzzy", "Audio(E189)"},     {"dictionaries", "Library(E1D3)"},
      {"usage", "List(E14C)"},      {"advanced", "Repair(E15E)"}, {"about", "Help(E11B)"},
  };
  // Labels are matched to items by index, so both arrays must keep the same order and the length
  // of nine that the loop uses.
  const std::string_view labels[] = {"通用", "候选窗口", "快捷键", "云服务", "模糊音",
                                     "词库", "统计",     "高级",   "关于"};
  std::string out = "Window text=\"岚舟设置\"\n"
                    "  NavigationView #navigation pane_title=\"岚舟\" open_pane_length=220 "
                    "on=SelectPage\n";
  for (std::size_t i = 0; i < 9; ++i) {
    const auto [id, icon] = items[i];
    out += "    NavigationViewItem #" + std::string(id) + " tag=\"" + std::string(id) +
           "\" icon=" + std::string(icon) + " selected=" + (id == selected ? "true" : "false") +
           "\n      TextBlock text=\"" + std::string(labels[i]) + "\"\n";
  }
  return out;
}

TEST(SettingsView, TheWindowHoldsTheNinePagesAndTheGeneralPageFirst) {
  UserFolder user;
  Render render;
  const Settings settings = Settings::open(user.config);
  const Element window = settings.view(render.context);
  const std::string text = dump(window);
  EXPECT_TRUE(text.starts_with(navigation_dump("general")));
  const Element& navigation = window.children.at(0);
  // Nine navigation items and, as the tenth child, the content of the chosen page.
  ASSERT_EQ(navigation.children.size(), 10u);
  const Element* content = navigation_content(navigation);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->key, "page:general");
  EXPECT_EQ(settings_pages().size(), 9u);
}

TEST(SettingsView, EachPageIdShowsItsPageAndAnUnknownOneTheGeneralPage) {
  UserFolder user;
  Render render;
  Settings settings = Settings::open(user.config);
  for (const PageInfo& page : settings_pages()) {
    settings.page = std::string(page.id);
    const Element window = settings.view(render.context);
    const Element* content = navigation_content(window.children.at(0));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->key, "page:" + std::string(page.id));
    EXPECT_EQ(content_text(content->children.at(0).children.at(0)), page.label);
    EXPECT_TRUE(dump(window).starts_with(navigation_dump(page.id)));
  }
  // Compared as the whole text: none of the nine items is selected.
  for (const std::string_view id : {"nowhere", "", "General", "usage "}) {
    // The page is set directly, past any message handling, so the view itself must cope with it.
    // "General" differs only in case and "usage " only by a trailing space; neither may select an
    // item, yet the general page is still shown.
    settings.page = std::string(id);
    const Element window = settings.view(render.context);
    EXPECT_TRUE(dump(window).starts_with(navigation_dump(""))) << id;
    EXPECT_EQ(navigation_content(window.children.at(0))->key, "page:general") << id;
  }
  // Neither opening the settings nor viewing any page may create the config file.
  EXPECT_FALSE(user.has_config());
}

TEST(SettingsView, SelectingAnItemSendsSelectPageWithItsTag) {
  UserFolder user;
  Render render;
  const Settings settings = Settings::open(user.config);
  const Element window = settings.view(render.context);
  const Element& navigation = window.children.at(0);
  ASSERT_TRUE(navigation.handler.has_value());
  EXPECT_EQ(navigation.handler->message_for(event::Navigated{"fuzzy"}),
            SettingsMessage{message::SelectPage{"fuzzy"}});
  // An event with an empty tag still yields a message, a SelectPage with an empty id, which the
  // view then shows as the general page.
  EXPECT_EQ(navigation.handler->message_for(event::Navigated{}),
            SettingsMessage{message::SelectPage{}});
}

TEST(SettingsView, ViewsOfEqualStatesAreEqual) {
  UserFolder user;
  Render render;
  const Settings settings = Settings::open(user.config);
  EXPECT_EQ(settings.view(render.context), settings.view(render.context));
  // The copy differs in the page alone, so the inequality below proves that the page reaches the
  // tree.
  Settings other = settings;
  other.page = "about";
  EXPECT_NE(settings.view(render.context), other.view(render.context));
}

} // namespace
} // namespace kestrune::settings::view_test
