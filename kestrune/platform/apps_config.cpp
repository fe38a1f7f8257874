/*
 * Supplies the default list of programs without English candidates and tests an application name
 * against the configured list. Entries are tried in order and the first match ends the scan; an
 * empty list matches nothing.
 */
#include "kestrune/platform/apps_config.h"

#include "kestrune/base/text.h"
#include "kestrune/platform/internal/ascii.h"

namespace kestrune::platform {

std::vector<std::string> default_english_candidates_off() {
  return {
      "conhost.exe",
      "WindowsTerminal.exe",
      "alacritty.exe",
      "wezterm-gui.exe",
      "mintty.exe",
      "Code.exe",
      "Code - Insiders.exe",
      "Cursor.exe",
      "zed.exe",
      "idea64.exe",
      "pycharm64.exe",
      "clion64.exe",
      "rustrover64.exe",
      "goland64.exe",
      "rider64.exe",
      "webstorm64.exe",
      "phpstorm64.exe",
      "datagrip64.exe",
      "devenv.exe",
      "sublime_text.exe",
      "notepad++.exe",
      "gvim.exe",
      "neovide.exe",
  };
}

bool AppsConfig::english_candidates_off_for(std::string_view app_name) const {
  for (const std::string& raw : english_candidates_off) {
    // Only the entry is trimmed; the application name is compared as given.
    const std::string_view entry = base::trim_white_space(raw);
    // "idea*" matches "IDEA64.exe" by its first four bytes. A lone "*" leaves an empty prefix,
    // which matches every name.
    if (!entry.empty() && entry.back() == '*') {
      // Byte-wise, so a cut inside a multi-byte character of the name simply differs.
      const std::string_view prefix = entry.substr(0, entry.size() - 1);
      if (app_name.size() >= prefix.size() &&
          internal::ascii_iequal(app_name.substr(0, prefix.size()), prefix)) {
        return true;
      }
    } else if (internal::ascii_iequal(app_name, entry)) {
      return true;
    }
  }
  return false;
}

} // namespace kestrune::platform
