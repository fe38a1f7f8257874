// The shortcut page ("快捷键") and the fuzzy-pinyin page ("模糊音").
#include <string>
#include <utility>
#include <vector>

#include "apps/settings/core/choices.h"
#include "apps/settings/core/option_rows.h"
#include "apps/settings/core/pages.h"
#include "apps/settings/core/settings.h"

namespace kestrune::settings {
namespace {

// 'i' and 'u' have their rows; every other letter shows "v".
std::size_t prefix_letter_index(char32_t letter) {
  // The results are row numbers of kPrefixLetterChoices, so that table must list v, u and i in
  // this order. The comparison is case-sensitive: U'u' gives 1, while U'U' falls through to 0.
  return letter == U'i' ? 2 : letter == U'u' ? 1 : 0;
}

} // namespace

// Builds the combo box for one modifier setting. The caller supplies the message, so the same
// search and labels serve every shortcut that differs only in what it changes.
Element modifier_combo(const platform::ModifierSet& configured, SettingsMessage message) {
  // Row 0 is selected when no choice matches, so a combination written by hand that the table
  // lacks is shown as the first row. The configuration itself is not changed by this.
  std::size_t selected = 0;
  for (std::size_t i = 0; i < kModifierChoices.size(); ++i) {
    // The table holds text, so each entry is parsed and compared as a modifier set, not by
    // spelling. An entry that does not parse is skipped, and the test for a result must come
    // before it is dereferenced.
    const auto parsed = platform::parse_modifier_set(kModifierChoices[i].value);
    if (parsed && *parsed == configured) {
      selected = i;
      // Stopping here makes the first of two equal entries win.
      break;
    }
  }
  return combo_box(choice_labels(kModifierChoices), selected, std::move(message));
}

// The label is only shown, while the key travels in the message and tells update which rule to
// change. Both views are copied into strings, so the element does not depend on the caller's text
// staying alive.
Element fuzzy_toggle(std::string_view label, std::string_view key, bool checked) {
  Element box = check_box(std::string(label), checked, message::FuzzyRule{std::string(key)});
  // A fixed width makes the boxes of separate rows line up in columns, whatever the length of
  // their labels.
  box.width = 150;
  return box;
}

Element shortcut_page(const Settings& settings, const RenderContext&) {
  const platform::ShortcutConfig& shortcut = settings.config.shortcut;
  // Page keys come from the general section, the other rows from the shortcut section. Only the
  // exact text ",." selects row 1 for paging; any other value selects row 0. Both mode keys use
  // the same letter table and index function, and the selection shortcut passes on its modifiers
  // alone, since its letter is not edited here.
  return page_frame(
      "快捷键",
      stack_panel(
          Orientation::Vertical, 16,
          {
              combo_box_row("翻页键", "选「, .」时组句中敲逗号句号是翻页，不再是上屏加标点。",
                            combo_box(choice_labels(kPageKeyChoices),
                                      settings.config.general.page_keys == ",." ? 1 : 0,
                                      message::PageKeys{})),
              combo_box_row("表达式模式键", "",
                            combo_box(choice_labels(kPrefixLetterChoices),
                                      prefix_letter_index(shortcut.mode_keys.expression),
                                      message::ExpressionKey{})),
              combo_box_row("问字模式键",
                            "这两个字母开头进模式：v1+2 出 3，usangemu "
                            "问「三个木」（需要云服务）；? 开头永远是问字。两个键不能相同。",
                            combo_box(choice_labels(kPrefixLetterChoices),
                                      prefix_letter_index(shortcut.mode_keys.question),
                                      message::QuestionKey{})),
              combo_box_row("译词上屏（第一个）",
                            "按住修饰键再按候选序号，上屏候选右侧的译词而不是中文。",
                            modifier_combo(shortcut.translation, message::TranslationKeys{})),
              combo_box_row(
                  "译词上屏（第二个）",
                  "候选有两个译词时，这组键上屏后一个。两组不能相同。Ctrl + Shift 是 "
                  "Windows 切换输入法的热键，同时装着别的输入法时别选它。",
                  modifier_combo(shortcut.translation_second, message::TranslationSecondKeys{})),
              combo_box_row(
                  "删除候选",
                  "按住修饰键再按候选序号：自己造的词、云端选过的词整删；"
                  "词库里的词清掉学习记录，回到原排序。选 Shift 的话，"
                  "组句中 Shift+数字就不再打（ ！ ￥ 这些标点。",
                  modifier_combo(shortcut.delete_candidate, message::DeleteCandidateKeys{})),
              combo_box_row("翻译选中文字",
                            "选中一段文字后按这组键 + 当前字母（缺省 Ctrl+Alt+T），"
                            "把它译成学习语言，回车 / 空格替换、Esc "
                            "保留原文。需要云服务。这里只改修饰键，字母固定用当前的。",
                            modifier_combo(shortcut.translate_selection.modifiers,
                                           message::TranslateSelectionKeys{})),
          }));
}

Element fuzzy_page(const Settings& settings, const RenderContext&) {
  const platform::FuzzyRules& fuzzy = settings.config.fuzzy;
  // Each call makes one horizontal line of boxes; the lines are then stacked vertically, which
  // together with the fixed box width forms a grid.
  auto row = [](std::vector<Element> boxes) {
    return stack_panel(Orientation::Horizontal, 12, std::move(boxes));
  };
  // Every box names its rule twice, once as the key for the message and once as the field for the
  // check mark. The two must agree: pairing "z_zh" with fuzzy.c_ch would show one rule and change
  // another.
  return page_frame(
      "模糊音",
      stack_panel(
          Orientation::Vertical, 8,
          {
              row({fuzzy_toggle("z ↔ zh", "z_zh", fuzzy.z_zh),
                   fuzzy_toggle("c ↔ ch", "c_ch", fuzzy.c_ch),
                   fuzzy_toggle("s ↔ sh", "s_sh", fuzzy.s_sh)}),
              row({fuzzy_toggle("n ↔ l", "n_l", fuzzy.n_l), fuzzy_toggle("f ↔ h", "f_h", fuzzy.f_h),
                   fuzzy_toggle("l ↔ r", "l_r", fuzzy.l_r)}),
              row({fuzzy_toggle("an ↔ ang", "an_ang", fuzzy.an_ang),
                   fuzzy_toggle("en ↔ eng", "en_eng", fuzzy.en_eng),
                   fuzzy_toggle("in ↔ ing", "in_ing", fuzzy.in_ing)}),
              description_text("勾上的两种读音互相通用（比如开 z ↔ zh，敲 zi 也出 zhi "
                               "的字），模糊命中的词排在准确命中之后。an ↔ ang 含 "
                               "ian/iang、uan/uang。缺省全关。"),
          }));
}

} // namespace kestrune::settings
