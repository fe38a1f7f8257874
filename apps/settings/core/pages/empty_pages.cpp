// The pages not built yet: an empty page frame with the page's title.
#include "apps/settings/core/option_rows.h"
#include "apps/settings/core/pages.h"

namespace kestrune::settings {
namespace {

// The stack gets an empty child list, so the frame still receives a body element, only with no
// rows in it.
Element empty_page(std::string_view title) {
  return page_frame(title, stack_panel(Orientation::Vertical, 16, {}));
}

} // namespace

// Both parameters stay unnamed because the result depends on the title alone; neither the state
// nor the render context is read, so a change of settings leaves the page the same.
Element general_page(const Settings&, const RenderContext&) {
  return empty_page("通用");
}
Element candidates_page(const Settings&, const RenderContext&) {
  return empty_page("候选窗口");
}
Element shortcut_page(const Settings&, const RenderContext&) {
  return empty_page("快捷键");
}
Element cloud_page(const Settings&, const RenderContext&) {
  return empty_page("云服务");
}
Element fuzzy_page(const Settings&, const RenderContext&) {
  return empty_page("模糊音");
}
Element dictionaries_page(const Settings&, const RenderContext&) {
  return empty_page("词库");
}
Element usage_page(const Settings&, const RenderContext&) {
  return empty_page("统计");
}
Element advanced_page(const Settings&, const RenderContext&) {
  return empty_page("高级");
}
Element about_page(const Settings&, const RenderContext&) {
  return empty_page("关于");
}

} // namespace kestrune::settings
