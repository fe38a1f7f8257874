// The layout of one log line, the same for the log files and the console:
//
//   2026-01-31T08:15:42.123456Z  INFO kestrune_server: 岚舟 Windows Server 就绪 page_size=9
//
// UTC time with six fractional digits, the level right-aligned to five characters, the target
// and a colon, the message, then each field as name=value, separated by single blanks. Values
// are written plainly; control characters in them are escaped so that an event stays one line.
#pragma once

#include <chrono>
#include <string>

#include "kestrune/base/log.h"

namespace kestrune::server {

// "2026-01-31T08:15:42.123456Z"; times before 1970 are written as they fall.
std::string format_log_time(std::chrono::system_clock::time_point when);

// The line without its line end. With `colour`, the level is wrapped in an ANSI colour.
std::string format_log_line(const base::LogRecord& record,
                            std::chrono::system_clock::time_point when, bool colour = false);

} // namespace kestrune::server
