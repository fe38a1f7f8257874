/*
 * A failed start ends here as a log warning, so the click that caused it gets no error.
 */
#include "apps/server/ui/settings_launch.h"

#include "kestrune/base/log.h"

namespace kestrune::server {

void open_settings_program() {
  if (auto started = start_settings_program(); !started) {
    base::log_warn("kestrune_windows_server::ui::status", "打开设置程序失败",
                   {{"error", started.error()}});
  }
}

} // namespace kestrune::server
