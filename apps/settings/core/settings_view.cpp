// Settings::create, Settings::open and Settings::view: the state from config.toml and the
// window from the state.
#include "apps/settings/core/settings.h"

#include <array>
#include <utility>

#include "apps/settings/core/option_rows.h"
#include "apps/settings/core/pages.h"
#include "kestrune/platform/user_folder.h"

namespace kestrune::settings {
namespace {

constexpr std::array<PageInfo, 9> kPages{{
    {"general", "通用", Symbol::Setting},
    {"candidates", "候选窗口", Symbol::View},
    {"shortcut", "快捷键", Symbol::Keyboard},
    {"cloud", "云服务", Symbol::World},
    {"fuzzy", "模糊音", Symbol::Audio},
    {"dictionaries", "词库", Symbol::Library},
    {"usage", "统计", Symbol::List},
    {"advanced", "高级", Symbol::Repair},
    {"about", "关于", Symbol::Help},
}};

using PageBuilder = Element (*)(const Settings&, const RenderContext&);

constexpr std::array<PageBuilder, 9> kBuilders{
    general_page,      candidates_page, shortcut_page, cloud_page, fuzzy_page,
    dictionaries_page, usage_page,      advanced_page, about_page,
};

constexpr double kPaneLength = 220;

} // namespace

std::span<const PageInfo> settings_pages() {
  return kPages;
}

Settings Settings::create() {
  const auto folder = platform::user_folder();
  return open(folder ? *folder / "config.toml" : std::filesystem::path());
}

Settings Settings::open(std::filesystem::path config_path) {
  Settings settings;
  settings.config_path = std::move(config_path);
  // An unreadable or invalid file shows the defaults, silently; writes report what is wrong.
  settings.reload();
  return settings;
}

Element navigation_item(std::string_view current, std::string_view id, std::string_view label,
                        Symbol icon) {
  Element item;
  item.kind = ElementKind::NavigationViewItem;
  item.key = std::string(id);
  item.tag = std::string(id);
  item.icon = icon;
  item.selected = current == id;
  item.children.push_back(text_block(std::string(label)));
  return item;
}

Element Settings::view(const RenderContext& context) const {
  Element navigation;
  navigation.kind = ElementKind::NavigationView;
  navigation.key = "navigation";
  navigation.pane_title = "岚舟";
  navigation.open_pane_length = kPaneLength;
  navigation.handler = Handler{message::SelectPage{}};
  std::size_t shown = 0; // the general page, also for an id none of the nine has
  for (std::size_t i = 0; i < kPages.size(); ++i) {
    navigation.children.push_back(
        navigation_item(page, kPages[i].id, kPages[i].label, kPages[i].icon));
    if (page == kPages[i].id) {
      shown = i;
    }
  }
  Element content = kBuilders[shown](*this, context);
  if (!notice.empty()) {
    content = with_notice(std::move(content), notice);
  }
  // A new page gets new controls rather than the previous page's, patched.
  content.key = "page:" + std::string(kPages[shown].id);
  navigation.children.push_back(std::move(content));

  Element window;
  window.kind = ElementKind::Window;
  window.text = std::string(kWindowTitle);
  window.children.push_back(std::move(navigation));
  return window;
}

} // namespace kestrune::settings
