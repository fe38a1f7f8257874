// The settings program: the state from config.toml, the window, and its message loop until the
// window closes.
#pragma once

namespace kestrune::settings::win32 {

// Always 0; when the window cannot start, "设置界面启动失败: {}" on standard error.
int settings_main();

} // namespace kestrune::settings::win32
