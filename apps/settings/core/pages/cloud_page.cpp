// The cloud page ("云服务"): the local sentence model, the cloud assistant's options and key,
// and the connection test with its result line.
#include <algorithm>
#include <string>
#include <utility>

#include "apps/settings/core/internal/overloaded.h"
#include "apps/settings/core/option_rows.h"
#include "apps/settings/core/pages.h"
#include "apps/settings/core/settings.h"
#include "kestrune/base/text.h"
#include "kestrune/platform/api_key_protection.h"

namespace kestrune::settings {
namespace {

template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

constexpr std::string_view kStoredKeyPlaceholder = "已保存密钥（不显示）；输入新的密钥即替换";

} // namespace

bool api_key_stored(const platform::PredictConfig& predict) {
  if (!predict.api_key) {
    return false;
  }
  const std::string_view stored = base::trim_white_space(*predict.api_key);
  if (!platform::is_protected_api_key(stored)) {
    return !stored.empty();
  }
  auto key = platform::unprotect_api_key(stored);
  if (!key) {
    return false; // another user's or machine's: it counts as none
  }
  const bool present = !base::trim_white_space(*key).empty();
  std::fill(key->begin(), key->end(), '\0');
  return present;
}

std::string connection_result_line(const ConnectionTestState& state) {
  return std::visit(Overloaded{
                        [](const connection_test::Idle&) { return std::string(); },
                        [](const connection_test::Running&) { return std::string("测试中…"); },
                        [](const connection_test::Succeeded& s) { return s.text; },
                        [](const connection_test::Failed& f) { return "失败：" + f.text; },
                    },
                    state);
}

Element cloud_page(const Settings& settings, const RenderContext&) {
  const platform::PredictConfig& predict = settings.config.predict;
  // The stored key is never put into the box: the box only says whether one is stored, and
  // what is typed replaces it.
  // The variable asked when the box is empty: the one [predict] api_key_env names, or the
  // default one when that is empty.
  const std::string from_environment = "留空则读环境变量 " + platform::api_key_variable(predict);
  Element key_box = password_box(message::ApiKey{});
  key_box.placeholder =
      api_key_stored(predict) ? std::string(kStoredKeyPlaceholder) : from_environment;
  return page_frame(
      "云服务",
      stack_panel(
          Orientation::Vertical, 16,
          {
              toggle_row("本地整句模型",
                         "随包的小模型在本机给整句候选重新排序，全程离线；停键后几十毫秒生效。"
                         "关掉只用词库统计。",
                         toggle_switch(settings.config.model.enabled, message::LocalModel{})),
              toggle_row("启用云联想",
                         "开启后组句时会把光标附近的几十个字发给下面的服务，让模型补全整句、"
                         "联想下文；密钥框里的内容不发送。",
                         toggle_switch(predict.enabled, message::CloudPredict{})),
              number_box_row(
                  "云端词格数",
                  "云端词到了只补进第一页末尾这几格，前面的本地候选不动；"
                  "没到就什么都不变。0 = 只要整句补全。",
                  number_box(0, 9, static_cast<double>(predict.slots), message::Slots{})),
              toggle_row("整句补全", "preedit 右侧给出整句补全，按 Tab 采用。",
                         toggle_switch(predict.sentence, message::Sentence{})),
              text_box_row("接口地址", "", text_box(predict.base_url, message::BaseUrl{})),
              text_box_row("模型", "", text_box(predict.model, message::Model{})),
              password_box_row("API 密钥",
                               "只保存在这台电脑上，不会随配置文件导出，也不显示已填的值。" +
                                   from_environment + "。",
                               std::move(key_box)),
              button_row(
                  "", stack_panel(Orientation::Horizontal, 12,
                                  {button("测试连接", message::TestConnection{}),
                                   text_block(connection_result_line(settings.connection_test))})),
              description_text("用上面填的地址、模型、密钥发一条最小请求。走不通时先查这里；"
                               "Server 进程看不到终端里的代理变量。"),
          }));
}

} // namespace kestrune::settings
