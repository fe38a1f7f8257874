// The log filter: the variable's directives, their matching, and the fall-back to log_level.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "apps/server/startup/log_filter.h"

namespace kestrune::server {
namespace {

using base::LogLevel;

// Tests the log filter from text to decision. parse_log_filter turns a comma-separated list into a
// filter or into nothing, and enabled then answers for a level and a target. choose_log_filter
// sits on top: it uses the variable's text when that parses and otherwise builds a filter from the
// configured level.
TEST(LogFilter, DirectivesDecideByTheLongestMatchingTarget) {
  // The bare `warn` is the level for targets that no directive covers. A blank after a comma and
  // the upper case of TRACE make no difference.
  const auto filter =
      parse_log_filter("warn, kestrune_windows_server=info,kestrune_windows_server::dispatch=TRACE,"
                       "kestrune_core=off");
  ASSERT_TRUE(filter);
  // The target dispatch::key::shortcut falls under both the info and the TRACE directive, and the
  // longer one decides, so Trace passes. ipc::pipe falls under the shorter one only, so Info
  // passes and Debug does not. `off` shuts out even Error.
  const struct {
    LogLevel level;
    std::string target;
    bool enabled;
  } cases[] = {
      {LogLevel::Warn, "kestrune_server", true},
      {LogLevel::Info, "kestrune_server", false},
      {LogLevel::Info, "kestrune_windows_server::ipc::pipe", true},
      {LogLevel::Debug, "kestrune_windows_server::ipc::pipe", false},
      {LogLevel::Trace, "kestrune_windows_server::dispatch", true},
      {LogLevel::Trace, "kestrune_windows_server::dispatch::key::shortcut", true},
      // A directive covers its module and those below it, not a name that merely starts alike.
      {LogLevel::Trace, "kestrune_windows_server::dispatcher", false},
      {LogLevel::Info, "kestrune_windows_serverx", false},
      {LogLevel::Error, "kestrune_core::engine::commit", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filter->enabled(c.level, c.target), c.enabled)
        << c.target << " at " << base::log_level_name(c.level);
  }
}

TEST(LogFilter, TargetDirectivesAloneKeepInfoForTheRest) {
  // There is no bare level here, so targets outside kestrune_learning get info.
  const auto filter = parse_log_filter("kestrune_learning=debug");
  ASSERT_TRUE(filter);
  EXPECT_TRUE(filter->enabled(LogLevel::Debug, "kestrune_learning::input_log"));
  EXPECT_TRUE(filter->enabled(LogLevel::Info, "kestrune_server"));
  EXPECT_FALSE(filter->enabled(LogLevel::Debug, "kestrune_server"));
}

TEST(LogFilter, TextThatIsNotAListOfDirectivesIsRejected) {
  // One bad directive rejects the whole list: `debug,loud` does not fall back to its valid half.
  // Separators and blanks alone count as no directive.
  for (const std::string text : {"", " , ", "verbose", "kestrune_server=", "=info",
                                 "kestrune server=info", "info=debug=trace", "debug,loud"}) {
    EXPECT_FALSE(parse_log_filter(text)) << '"' << text << '"';
  }
  // A bare level is a complete filter, in any mix of case shown here, and `off` is one of the
  // levels.
  EXPECT_TRUE(parse_log_filter("Debug"));
  EXPECT_TRUE(parse_log_filter("off"));
}

TEST(LogFilter, VariableWinsWhenValidElseTheConfiguredLevel) {
  const auto debug_config = platform::LogLevel::Debug;
  const auto info_config = platform::LogLevel::Info;

  // A valid variable is the filter, whatever log_level says.
  const auto from_variable = choose_log_filter(std::string("error"), debug_config);
  EXPECT_TRUE(from_variable.enabled(LogLevel::Error, "kestrune_server"));
  EXPECT_FALSE(from_variable.enabled(LogLevel::Warn, "kestrune_server"));

  // Unparsable or absent: debug from the configuration, else info.
  for (const auto& variable :
       {std::optional<std::string>("nonsense!"), std::optional<std::string>(),
        std::optional<std::string>("\xff\xfe")}) {
    // The last variable is not valid UTF-8 and must be treated like the unparsable one.
    const auto debug = choose_log_filter(variable, debug_config);
    // Each pair of checks pins the level from both sides: the configured level passes and the next
    // finer one does not.
    EXPECT_TRUE(debug.enabled(LogLevel::Debug, "kestrune_core"));
    EXPECT_FALSE(debug.enabled(LogLevel::Trace, "kestrune_core"));
    const auto info = choose_log_filter(variable, info_config);
    EXPECT_TRUE(info.enabled(LogLevel::Info, "kestrune_core"));
    EXPECT_FALSE(info.enabled(LogLevel::Debug, "kestrune_core"));
  }
}

} // namespace
} // namespace kestrune::server
