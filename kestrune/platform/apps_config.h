// AppsConfig: the [apps] table of config.toml, behaviour that depends on the application
// typed into. It holds the executables in whose windows English mode offers no candidates:
//
//   if (!session_app || !config.apps.english_candidates_off_for(*session_app)) ...offer...
//
// Entries are exe file names compared with ASCII-only case folding; a trailing '*' makes an
// entry a prefix.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrune::platform {

// Terminals and code editors, whose own completion the candidate window would cover.
std::vector<std::string> default_english_candidates_off();

struct AppsConfig {
  std::vector<std::string> english_candidates_off = default_english_candidates_off();

  // True when some entry matches `app_name` (the session's executable name). A linear scan
  // that does not allocate; it runs for key events.
  bool english_candidates_off_for(std::string_view app_name) const;

  friend bool operator==(const AppsConfig&, const AppsConfig&) = default;
};

} // namespace kestrune::platform
