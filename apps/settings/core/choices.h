// The choice tables of the combo boxes: the item's label and the value written for its index.
// An index beyond a table, or no selection, writes nothing.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::settings {

struct Choice {
  std::string_view label;
  std::string_view value;
};

inline constexpr std::array<Choice, 2> kLearningLanguageChoices{{
    {"英语", "en"},
    {"日语", "ja"},
}};

inline constexpr std::array<Choice, 5> kShuangpinChoices{{
    {"全拼（不启用双拼）", ""},
    {"小鹤双拼", "xiaohe"},
    {"自然码", "ziranma"},
    {"微软双拼", "microsoft"},
    {"搜狗双拼", "sogou"},
}};

inline constexpr std::array<Choice, 2> kPageKeyChoices{{
    {"方括号 [ ]", "[]"},
    {"逗号句号 , .", ",."},
}};

// The prefix letters of expression and question mode; each label is its own value.
inline constexpr std::array<Choice, 3> kPrefixLetterChoices{{
    {"v", "v"},
    {"u", "u"},
    {"i", "i"},
}};

inline constexpr std::array<Choice, 6> kModifierChoices{{
    {"Ctrl", "ctrl"},
    {"Alt", "alt"},
    {"Shift", "shift"},
    {"Ctrl + Shift", "shift+ctrl"},
    {"Ctrl + Alt", "ctrl+alt"},
    {"Alt + Shift", "shift+alt"},
}};

// The configuration's own words, in the order of ThemeMode, LayoutMode and PreeditMode; the
// pages give their labels.
inline constexpr std::array<std::string_view, 3> kThemeValues{"system", "light", "dark"};
inline constexpr std::array<std::string_view, 2> kLayoutValues{"vertical", "horizontal"};
inline constexpr std::array<std::string_view, 3> kPreeditValues{"both", "inline", "window"};

// The labels of a table, in order: the items of its combo box.
template <std::size_t N>
std::vector<std::string> choice_labels(const std::array<Choice, N>& table) {
  std::vector<std::string> labels;
  for (const Choice& choice : table) {
    labels.emplace_back(choice.label);
  }
  return labels;
}

// The choice at `index`, none when there is no selection or the table has no such row.
template <class T, std::size_t N>
constexpr std::optional<T> choice_at(const std::array<T, N>& table,
                                     std::optional<std::size_t> index) {
  if (!index || *index >= N) {
    return std::nullopt;
  }
  return table[*index];
}

} // namespace kestrune::settings
