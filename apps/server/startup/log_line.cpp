/*
 * Builds the text of one log line from a record and a time. format_log_line starts with the time
 * from format_log_time, adds the padded level, and passes target, message and fields through
 * append_escaped, which is what keeps a record on one line. Only the colour codes written here
 * reach the line as raw control characters.
 */
#include "apps/server/startup/log_line.h"

#include <cstdio>
#include <string_view>

#include "kestrune/base/clock.h"

namespace kestrune::server {
namespace {

// Escapes control characters (a CR or LF in a value must not start a new line in the file);
// everything else, backslashes of Windows paths included, is written as it is.
void append_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    // Where char is signed, the bytes of UTF-8 text beyond ASCII are negative; compared as such
    // they would be below 0x20 and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      out.push_back(c);
      continue;
    }
    switch (c) {
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default: {
      char buffer[8];
      // Two hex digits: a raw escape character is written as \x1b, so a logged value cannot send
      // colour codes to the console.
      std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
      out += buffer;
    }
    }
  }
}

std::string_view level_colour(base::LogLevel level) {
  switch (level) {
  case base::LogLevel::Error:
    return "\x1b[31m";
  case base::LogLevel::Warn:
    return "\x1b[33m";
  case base::LogLevel::Info:
    return "\x1b[32m";
  case base::LogLevel::Debug:
    return "\x1b[34m";
  case base::LogLevel::Trace:
    return "\x1b[35m";
  }
  return "";
}

} // namespace

std::string format_log_time(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto micros = time_point_cast<microseconds>(when).time_since_epoch().count();
  auto seconds = micros / 1'000'000;
  auto fraction = micros % 1'000'000;
  // The remainder is negative before 1970, so one second is borrowed: -1 microsecond becomes
  // second -1 with fraction 999999, written 1969-12-31T23:59:59.999999Z.
  if (fraction < 0) {
    fraction += 1'000'000;
    --seconds;
  }
  const base::CivilTime utc = base::utc_time(system_clock::time_point(
      duration_cast<system_clock::duration>(std::chrono::seconds(seconds))));
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", utc.year, utc.month,
                utc.day, utc.hour, utc.minute, utc.second, static_cast<long long>(fraction));
  return buffer;
}

std::string format_log_line(const base::LogRecord& record,
                            std::chrono::system_clock::time_point when, bool colour) {
  std::string line = format_log_time(when);
  line.push_back(' ');
  const std::string_view name = base::log_level_name(record.level);
  // Padded before the colour code, whose invisible characters must not count: "INFO" gets one
  // blank, "ERROR" none.
  line.append(name.size() < 5 ? 5 - name.size() : 0, ' ');
  if (colour) {
    line += level_colour(record.level);
  }
  line += name;
  if (colour) {
    line += "\x1b[0m";
  }
  line.push_back(' ');
  append_escaped(line, record.target);
  line += ": ";
  append_escaped(line, record.message);
  for (const base::LogField& field : record.fields) {
    line.push_back(' ');
    append_escaped(line, field.name);
    line.push_back('=');
    append_escaped(line, field.value);
  }
  return line;
}

} // namespace kestrune::server
