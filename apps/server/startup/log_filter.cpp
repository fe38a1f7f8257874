/*
 * Parses the filter text and decides whether a record of a given level and target is logged.
 * choose_log_filter picks the source once, parse_log_filter builds the default level and the
 * directives in written order, and LogFilter::enabled searches them for each question. An empty
 * optional level means "off" throughout, so it must not be read as "not given".
 */
#include "apps/server/startup/log_filter.h"

#include <utility>

#include "kestrune/base/text.h"

namespace kestrune::server {
namespace {

// False when the word is not a level; `out` none means "off".
bool parse_level(std::string_view word, std::optional<base::LogLevel>& out) {
  static constexpr std::pair<std::string_view, base::LogLevel> kLevels[] = {
      {"error", base::LogLevel::Error}, {"warn", base::LogLevel::Warn},
      {"info", base::LogLevel::Info},   {"debug", base::LogLevel::Debug},
      {"trace", base::LogLevel::Trace},
  };
  const std::string lower = base::ascii_lower(word);
  for (const auto& [name, level] : kLevels) {
    if (lower == name) {
      out = level;
      return true;
    }
  }
  if (lower == "off") {
    out.reset();
    return true;
  }
  return false;
}

// Rejects whatever cannot stand in a module path, blanks and a second '=' included.
bool valid_target(std::string_view target) {
  if (target.empty()) {
    return false;
  }
  for (const char c : target) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == ':' || c == '-';
    if (!ok) {
      return false;
    }
  }
  return true;
}

bool covers(std::string_view directive, std::string_view target) {
  return target.starts_with(directive) &&
         (target.size() == directive.size() || target.substr(directive.size()).starts_with("::"));
}

// Relies on the order of the levels in the enumeration: a threshold of info lets error, warn and
// info through. Without a threshold nothing passes.
bool allows(const std::optional<base::LogLevel>& threshold, base::LogLevel level) {
  return threshold && level <= *threshold;
}

} // namespace

bool LogFilter::enabled(base::LogLevel level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const Directive& directive : directives) {
    if (covers(directive.target, target) &&
        (best == nullptr || directive.target.size() >= best->target.size())) {
      best = &directive;
    }
  }
  // A matching directive that is off blocks the record; it does not fall back to the default
  // level.
  return allows(best ? best->level : default_level, level);
}

std::optional<LogFilter> parse_log_filter(std::string_view text) {
  LogFilter filter;
  bool any = false;
  std::size_t start = 0;
  // Runs once more when start equals the size, for the empty piece after a trailing comma: "info,"
  // has size 5, start becomes 5, then 6, which ends the loop.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece = base::trim_white_space(text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    if (piece.empty()) {
      continue; // "info," and doubled commas are harmless
    }
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) {
      // Of several bare levels the last one stays. One bad piece rejects the whole text.
      if (!parse_level(piece, filter.default_level)) {
        return std::nullopt;
      }
    } else {
      const std::string_view target = base::trim_white_space(piece.substr(0, equals));
      std::optional<base::LogLevel> level;
      if (!parse_level(base::trim_white_space(piece.substr(equals + 1)), level) ||
          !valid_target(target)) {
        return std::nullopt;
      }
      filter.directives.push_back({std::string(target), level});
    }
    any = true;
  }
  // Text made up of commas and white space is no filter, so the configured level applies.
  if (!any) {
    return std::nullopt;
  }
  return filter;
}

LogFilter choose_log_filter(const std::optional<std::string>& variable,
                            platform::LogLevel configured) {
  if (variable && base::is_valid_utf8(*variable)) {
    if (auto parsed = parse_log_filter(*variable)) {
      return *parsed;
    }
  }
  LogFilter filter;
  filter.default_level =
      configured == platform::LogLevel::Debug ? base::LogLevel::Debug : base::LogLevel::Info;
  return filter;
}

} // namespace kestrune::server
