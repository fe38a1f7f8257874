/*
 * Builds the status bar's content from the dispatcher's mode and style, and turns the bar's own
 * events into changes of that same state. An event changes the state in memory first; punctuation
 * and position changes are then written to the configuration file when its path is known, and a
 * fresh view is pushed last. A failed write is only logged, so the bar still shows the new state.
 * The path comes from the hot-reload state, so without that state changes stay in memory.
 */
#include "apps/server/dispatch/status_bar.h"

#include <filesystem>
#include <type_traits>
#include <variant>

#include "apps/server/dispatch/dispatcher.h"
#include "kestrune/base/log.h"
#include "kestrune/platform/config_rewrite.h"

namespace kestrune::server {
namespace {

constexpr std::string_view kTarget = "kestrune_windows_server::dispatch::status";

// The pointer refers into dispatcher.reload, so it is valid only while that state is neither reset
// nor replaced.
const std::filesystem::path* config_path(const Dispatcher& dispatcher) {
  return dispatcher.reload ? &dispatcher.reload->config_path : nullptr;
}

void warn_write_back_failed(const platform::ConfigError& error, std::string_view section,
                            std::string_view key) {
  base::log_warn(kTarget, "写回配置失败",
                 {{"error", platform::to_string(error)}, {"section", section}, {"key", key}});
}

} // namespace

std::optional<std::string> scheme_display_name(std::uint8_t scheme) {
  switch (scheme) {
  case 0:
    return "小鹤双拼";
  case 1:
    return "自然码";
  case 2:
    return "微软双拼";
  case 3:
    return "搜狗双拼";
  default:
    return std::nullopt;
  }
}

void push_status_view(Dispatcher& dispatcher) {
  const CandidateStyle& style = dispatcher.style;
  // Mode 2 hides the bar whatever the style says; in modes 0 and 1 the style's switch decides.
  if (dispatcher.status_mode == 2 || !style.status_bar_enabled) {
    dispatcher.status_sink->hide();
    return;
  }
  // Chinese and English modes have separate punctuation switches, so the bar shows the one that
  // belongs to the current mode.
  const bool english = dispatcher.status_mode == 1;
  dispatcher.status_sink->update(StatusView{
      .scheme = scheme_display_name(style.scheme),
      .position = style.status_bar_position,
      .mode = dispatcher.status_mode,
      .full_width = english ? style.english_full_width_punctuation : style.full_width_punctuation,
      .theme = style.theme,
  });
}

void handle_status_bar_event(Dispatcher& dispatcher, const UiEvent& event) {
  std::visit(
      [&dispatcher](const auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, UiEvent::ToggleMode>) {
          if (dispatcher.status_mode == 2) {
            return; // another input method is active: the bar is not even shown
          }
          const std::uint8_t mode = dispatcher.status_mode == 0 ? 1 : 0;
          // From mode 0 this stores true and then mode 1, from mode 1 false and then 0. Both are
          // set together so that the view pushed below already shows the requested mode.
          dispatcher.mode_sync = mode == 1;
          dispatcher.status_mode = mode;
          base::log_debug(kTarget, "状态条：请求切换中英模式", {{"english", mode == 1}});
        } else if constexpr (std::is_same_v<Kind, UiEvent::TogglePunctuation>) {
          const bool english = dispatcher.status_mode == 1;
          // A reference, so the flip below changes the style itself. The key written to the file
          // must be chosen by the same `english` flag, or the other mode's setting would be
          // overwritten.
          bool& switch_of_mode = english ? dispatcher.style.english_full_width_punctuation
                                         : dispatcher.style.full_width_punctuation;
          switch_of_mode = !switch_of_mode;
          const bool full_width = switch_of_mode;
          base::log_debug(kTarget, "状态条：切换全角标点",
                          {{"english", english}, {"full_width", full_width}});
          if (const std::filesystem::path* path = config_path(dispatcher)) {
            const std::string_view key =
                english ? "english_full_width_punctuation" : "full_width_punctuation";
            // The switch stays in force even when the file cannot take it.
            if (auto written = platform::set_config_bool(*path, "general", key, full_width);
                !written) {
              warn_write_back_failed(written.error(), "general", key);
            }
          }
        } else {
          // This branch takes whatever is not one of the two toggles and relies on x and y; a new
          // event kind without them does not compile until it gets a branch of its own.
          dispatcher.style.status_bar_position = StatusPosition{.x = kind.x, .y = kind.y};
          // The coordinates are two independent writes: if x fails, the failure is logged and y is
          // still tried.
          write_status_bar_key(dispatcher, "x", kind.x);
          write_status_bar_key(dispatcher, "y", kind.y);
        }
        push_status_view(dispatcher);
      },
      event.kind);
}

void write_status_bar_key(Dispatcher& dispatcher, std::string_view key, std::int64_t value) {
  const std::filesystem::path* path = config_path(dispatcher);
  if (path == nullptr) {
    return;
  }
  if (auto written = platform::set_config_integer(*path, "status_bar", key, value); !written) {
    warn_write_back_failed(written.error(), "status_bar", key);
  }
}

} // namespace kestrune::server
