// The general page ("通用"), the candidates page ("候选窗口") and the advanced page ("高级").
#include <string>
#include <utility>
#include <vector>

#include "apps/settings/core/choices.h"
#include "apps/settings/core/option_rows.h"
#include "apps/settings/core/pages.h"
#include "apps/settings/core/settings.h"

namespace kestrune::settings {
namespace {

// Takes the rows by value and moves them on, and gives the pages below one shared orientation and
// the same 16.
Element page_body(std::vector<Element> rows) {
  return stack_panel(Orientation::Vertical, 16, std::move(rows));
}

// Turns the configured scheme into a row number of kShuangpinChoices. The combo box is filled from
// that same table, so the number and the labels stay in step when the table is reordered, as long
// as row 0 remains the fallback.
std::size_t shuangpin_index(std::string_view scheme) {
  // The search starts at 1 because row 0 is also the answer for no match: an empty or unknown
  // scheme selects row 0 instead of failing.
  for (std::size_t i = 1; i < kShuangpinChoices.size(); ++i) {
    if (scheme == kShuangpinChoices[i].value) {
      return i;
    }
  }
  return 0;
}

} // namespace

// There is no default case, so a compiler that warns about unhandled enumerators can point here
// when a theme is added. System leaves the switch and shares the final return with a value outside
// the enumeration.
std::string_view theme_label(platform::ThemeMode theme) {
  switch (theme) {
  case platform::ThemeMode::Light:
    return "浅色";
  case platform::ThemeMode::Dark:
    return "深色";
  case platform::ThemeMode::System:
    break;
  }
  return "跟随系统";
}

std::string_view layout_label(bool horizontal) {
  return horizontal ? "横排" : "竖排";
}

// Both takes the path after the switch, which also catches a value outside the enumeration, so a
// label is returned for whatever comes in.
std::string_view preedit_label(platform::PreeditMode preedit) {
  switch (preedit) {
  case platform::PreeditMode::Inline:
    return "只在行内";
  case platform::PreeditMode::Window:
    return "只在候选窗口";
  case platform::PreeditMode::Both:
    break;
  }
  return "行内 + 候选窗口";
}

Element general_page(const Settings& settings, const RenderContext&) {
  const platform::GeneralConfig& general = settings.config.general;
  // The switch shows whether the list of excluded applications has entries, not a stored flag: one
  // entry turns it on, an empty list turns it off. Which applications are listed makes no
  // difference here.
  Element terminals = toggle_switch(!settings.config.apps.english_candidates_off.empty(),
                                    message::EnglishCandidatesOff{});
  // This switch narrows the one for English candidates, so it can be operated only while that one
  // is on. Its own on or off state is still shown when disabled.
  terminals.is_enabled = general.english_candidates;
  // The controls are built from the current configuration and carry the message for their setting;
  // nothing is saved while rendering. A learning language of "ja" selects row 1 and every other
  // value row 0, so the label table must keep that order. The page size is cast because the number
  // box is given a double, with 1 and 9 as its limits.
  return page_frame(
      "通用",
      page_body({
          combo_box_row("学习语言", "候选词右侧显示哪种语言的译词，只列出装了释义表的语言。",
                        combo_box(choice_labels(kLearningLanguageChoices),
                                  general.learning_language == "ja" ? 1 : 0,
                                  message::LearningLanguage{})),
          number_box_row(
              "每页候选数", "",
              number_box(1, 9, static_cast<double>(general.page_size), message::PageSize{})),
          combo_box_row("双拼",
                        "开双拼后 v、u、i 是音节键，表达式与问字模式只能用 ? "
                        "开头进；微软、搜狗方案的 ; 键是 ing。",
                        combo_box(choice_labels(kShuangpinChoices),
                                  shuangpin_index(general.shuangpin), message::Shuangpin{})),
          toggle_row(
              "中文模式标点转全角",
              "没在打拼音时敲 , . ? ! 等出「，。？！」，数字后面的点保持半角；"
              "悬浮状态条的「，。」格也能切，切的是当前模式那份。",
              toggle_switch(general.full_width_punctuation, message::FullWidthPunctuation{})),
          toggle_row("英文模式标点转全角", "中英各记一份，缺省英文半角。",
                     toggle_switch(general.english_full_width_punctuation,
                                   message::EnglishFullWidthPunctuation{})),
          toggle_row("英文模式（Caps Lock）也给候选",
                     "Tab 或方向键选词；空格、回车、标点仍原样上屏敲的字母，"
                     "不选词时与直接打字一样。",
                     toggle_switch(general.english_candidates, message::EnglishCandidates{})),
          toggle_row("但在终端和代码编辑器里不给",
                     "终端、Windows Terminal、VS Code、Cursor、JetBrains "
                     "等，那里的候选窗口会挡住应用自己的补全；名单可在配置文件里改。",
                     std::move(terminals)),
      }));
}

Element candidates_page(const Settings& settings, const RenderContext&) {
  const platform::GeneralConfig& general = settings.config.general;
  std::vector<std::string> themes;
  // The order of this list is tied to the enumeration: the selected row below is the theme cast to
  // an integer, so System, Light and Dark must have the values 0, 1 and 2. Reordering either side
  // alone would highlight the wrong label.
  for (const auto theme :
       {platform::ThemeMode::System, platform::ThemeMode::Light, platform::ThemeMode::Dark}) {
    themes.emplace_back(theme_label(theme));
  }
  // The vertical label comes first, matching the choice below, where Horizontal selects row 1 and
  // any other layout row 0.
  std::vector<std::string> layouts{std::string(layout_label(false)),
                                   std::string(layout_label(true))};
  std::vector<std::string> preedits;
  // The same tie to the numeric values holds here: Both, Inline and Window must be 0, 1 and 2,
  // because the configured mode is cast straight to a row number.
  for (const auto preedit : {platform::PreeditMode::Both, platform::PreeditMode::Inline,
                             platform::PreeditMode::Window}) {
    preedits.emplace_back(preedit_label(preedit));
  }
  // The label vectors are moved into their combo boxes and must not be read afterwards. The status
  // bar switch takes its state from its own section of the configuration, not from the general one
  // used by the rows above.
  return page_frame(
      "候选窗口",
      page_body({
          combo_box_row("外观", "",
                        combo_box(std::move(themes), static_cast<std::size_t>(general.theme),
                                  message::Theme{})),
          combo_box_row("排布", "横排时只给高亮的候选显示译词。",
                        combo_box(std::move(layouts),
                                  general.layout == platform::LayoutMode::Horizontal ? 1 : 0,
                                  message::Layout{})),
          combo_box_row("拼音显示",
                        "「只在候选窗口」时正在敲的拼音不显示在应用里，"
                        "终端或行内拼音不正常的应用可以选它。",
                        combo_box(std::move(preedits), static_cast<std::size_t>(general.preedit),
                                  message::Preedit{})),
          toggle_row("悬浮状态条",
                     "桌面上常驻、可拖动的小条：点「中 / 英」切换模式（开着双拼时还显示方案名），"
                     "点「，。」切全角 / 半角标点，点齿轮打开设置。"
                     "只在当前输入法是岚舟时显示，拖到哪下次还在哪。",
                     toggle_switch(settings.config.status_bar.enabled, message::StatusBar{})),
      }));
}

Element advanced_page(const Settings& settings, const RenderContext&) {
  const platform::GeneralConfig& general = settings.config.general;
  // The verbose switch is on only when the log level equals Debug; every other level shows as off,
  // so the page does not tell those apart. The buttons only carry messages, and opening or
  // clearing happens when update handles them.
  return page_frame(
      "高级",
      page_body({
          description_text("设置改完会自动生效（Server 每秒看一次配置文件）。"
                           "只有换学习语言要重启 Server。"),
          button_row("配置文件", button("在记事本中打开", message::OpenConfigFile{})),
          button_row("数据目录", button("打开数据目录", message::OpenDataFolder{})),
          button_row("日志目录", button("打开日志目录", message::OpenLogFolder{})),
          toggle_row(
              "详细日志", "排查问题时临时打开，会记下敲的拼音与上屏文字。",
              toggle_switch(general.log_level == platform::LogLevel::Debug, message::VerboseLog{})),
          toggle_row("记录输入日志", "每次上屏记一行，只写本机、不上传，用于离线评测与个人模型。",
                     toggle_switch(general.input_log, message::InputLog{})),
          button_row("清空输入日志", button("清空输入日志", message::ClearInputLog{})),
      }));
}

} // namespace kestrune::settings
