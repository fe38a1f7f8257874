// The dictionaries page ("词库"): the installed domain dictionaries, switched on by
// [dictionaries] domains, and the imported ones, switched off by disabled.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "apps/settings/core/dictionary_files.h"
#include "apps/settings/core/dictionary_rows.h"
#include "apps/settings/core/option_rows.h"
#include "apps/settings/core/pages.h"
#include "apps/settings/core/settings.h"
#include "apps/settings/core/usage_format.h"
#include "kestrune/base/chinese_order.h"
#include "kestrune/base/path.h"
#include "kestrune/platform/extra_dictionaries.h"

namespace kestrune::settings {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

Element heading(std::string text) {
  Element element = text_block(std::move(text));
  element.font_weight = kSemibold;
  return element;
}

DictionaryRow describe(const RenderContext& context, const platform::DictionaryFile& file) {
  if (context.dictionary_rows != nullptr) {
    return context.dictionary_rows->describe(file.path, file.name);
  }
  return describe_dictionary_file(file.path, file.name);
}

// The check boxes of imported rows are at least this wide, so that their 移除 buttons line up.
constexpr double kImportedBoxWidth = 360;

std::string entry_count(const DictionaryRow& row) {
  return " · " + group_thousands(row.entries) + " 条";
}

// A row's line, with what it says of the file below it in small type: why a damaged file
// cannot be used, or an imported file's licence.
Element with_note(Element line, std::string_view note, const std::string& name) {
  Element row = note.empty() ? std::move(line)
                             : stack_panel(Orientation::Vertical, kDescriptionSpacing,
                                           {std::move(line), description_text(note)});
  row.key = name;
  return row;
}

struct ListedRow {
  platform::DictionaryFile file;
  DictionaryRow row;
  std::string order; // the title's sort key
};

Element installed_section(const Settings& settings, const RenderContext& context) {
  const auto folder = data_file_path(context.data_root, "data/generated/dicts");
  if (!folder) {
    return description_text("没找到随包领域词库目录（安装布局待定）。");
  }
  const auto files = platform::list_dictionary_files(*folder);
  if (files.empty()) {
    return description_text("随包领域词库目录是空的。");
  }
  // Listed as the user reads them: by their Chinese titles, not by the files' English names.
  std::vector<ListedRow> listed;
  for (const auto& file : files) {
    DictionaryRow row = describe(context, file);
    std::string order = base::chinese_sort_key(row.title);
    listed.push_back({file, std::move(row), std::move(order)});
  }
  std::stable_sort(listed.begin(), listed.end(),
                   [](const ListedRow& a, const ListedRow& b) { return a.order < b.order; });
  std::vector<Element> rows;
  for (const auto& [file, row, order] : listed) {
    Element box = check_box(row.damaged ? row.title + "（文件损坏）"
                                        : row.title + entry_count(row) + " · 随包",
                            contains(settings.config.dictionaries.domains, file.name),
                            message::DomainDictionary{file.name});
    box.is_enabled = !row.damaged;
    rows.push_back(with_note(std::move(box), row.reason, file.name));
  }
  Element list = stack_panel(Orientation::Vertical, 6, std::move(rows));
  list.key = "installed";
  return list;
}

Element imported_section(const Settings& settings, const RenderContext& context) {
  const auto folder = imported_dictionaries_folder(settings);
  const auto files =
      folder ? platform::list_dictionary_files(*folder) : std::vector<platform::DictionaryFile>{};
  if (files.empty()) {
    return description_text("还没有导入词库。点下面「导入词库」加一本，或把文件放进 "
                            "%APPDATA%\\Kestrune\\dicts。");
  }
  std::vector<Element> rows;
  for (const auto& file : files) {
    const DictionaryRow row = describe(context, file);
    // A container names itself: its file tells a copy of an installed dictionary from the
    // installed one.
    std::string text = row.title;
    if (row.title != file.name) {
      text += "（" + base::path_to_utf8(file.path.filename()) + "）";
    }
    text += row.damaged ? "（文件损坏）" : entry_count(row);
    Element box =
        check_box(std::move(text), !contains(settings.config.dictionaries.disabled, file.name),
                  message::ImportedDictionary{file.name});
    box.is_enabled = !row.damaged;
    box.min_width = kImportedBoxWidth;
    Element line =
        stack_panel(Orientation::Horizontal, 12,
                    {std::move(box), button("移除", message::RemoveDictionary{file.name})});
    rows.push_back(with_note(std::move(line), row.damaged ? row.reason : row.detail, file.name));
  }
  Element list = stack_panel(Orientation::Vertical, 6, std::move(rows));
  list.key = "imported";
  return list;
}

} // namespace

Element dictionaries_page(const Settings& settings, const RenderContext& context) {
  return page_frame(
      "词库",
      stack_panel(Orientation::Vertical, 12,
                  {
                      description_text("随包的基础词库始终启用，不在这里。这里管随包领域词库的开关"
                                       "与导入词库的开关 / 移除。改完自动生效。"),
                      heading("随包领域词库"),
                      installed_section(settings, context),
                      heading("导入的词库"),
                      imported_section(settings, context),
                      stack_panel(Orientation::Horizontal, 12,
                                  {button("导入词库…", message::ImportDictionary{}),
                                   description_text("接受岚舟 TSV、Rime .dict.yaml、.zk；"
                                                    "导入即复制进上面的目录。")}),
                  }));
}

} // namespace kestrune::settings
