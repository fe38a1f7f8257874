// The log filter: a default level and per-target levels. It comes from the KESTRUNE_LOG
// variable when that holds a valid filter, else from [general] log_level, at start and again
// when hot reload finds that level changed:
//
//   KESTRUNE_LOG=info,kestrune_windows_server::dispatch=debug,kestrune_core=off
//
// Directives are separated by commas. A bare level sets the default; target=level sets the
// level of a module path and of every path below it ("a" covers "a::b" but not "ab"); the
// longest matching target wins, and among equal ones the last written; without a bare level
// the default is info. Levels are error, warn, info, debug, trace and off, in any ASCII case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/base/log.h"
#include "kestrune/platform/general_config.h"

namespace kestrune::server {

inline constexpr std::string_view kLogFilterVariable = "KESTRUNE_LOG";

struct LogFilter {
  struct Directive {
    std::string target;
    std::optional<base::LogLevel> level; // none: off
    friend bool operator==(const Directive&, const Directive&) = default;
  };

  std::optional<base::LogLevel> default_level = base::LogLevel::Info; // none: off
  std::vector<Directive> directives;

  bool enabled(base::LogLevel level, std::string_view target) const;

  friend bool operator==(const LogFilter&, const LogFilter&) = default;
};

// None when the text is not a list of directives (an empty text is none too).
std::optional<LogFilter> parse_log_filter(std::string_view text);

// The variable's filter when it is set and valid, else debug or info from the configuration.
LogFilter choose_log_filter(const std::optional<std::string>& variable,
                            platform::LogLevel configured);

} // namespace kestrune::server
