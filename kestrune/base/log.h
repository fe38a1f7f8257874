// The logging facade. Library code logs structured events (level, target, message, named
// fields) through these functions and never sees the writer behind them: the server installs
// its file writer as the process-wide sink, tests install a CaptureSink. With no sink
// installed, events are dropped.
//
//   base::log_info("kestrune_dictionary::dictionary", "词典已加载",
//                  {{"name", meta.name}, {"entries", entries}});
//
// Targets are the module paths of the events' origin. At the default level no event may hold
// typed or committed text; such text goes into debug events only.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::base {

// Most severe first; a sink that enables a level enables every level before it.
enum class LogLevel : std::uint8_t { Error, Warn, Info, Debug, Trace };

std::string_view log_level_name(LogLevel level); // "ERROR", "WARN", "INFO", "DEBUG", "TRACE"

// One named field of an event; numbers and booleans are rendered as decimal text and
// true/false, and `quoted` tells a writer that the value is text rather than a number.
struct LogField {
  std::string name;
  std::string value;
  bool quoted = true;

  LogField(std::string_view n, std::string_view v) : name(n), value(v) {}
  LogField(std::string_view n, const char* v) : name(n), value(v) {}
  LogField(std::string_view n, const std::string& v) : name(n), value(v) {}
  LogField(std::string_view n, bool v) : name(n), value(v ? "true" : "false"), quoted(false) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  LogField(std::string_view n, T v) : name(n), value(std::to_string(v)), quoted(false) {}
  LogField(std::string_view n, double v);
};

struct LogRecord {
  LogLevel level = LogLevel::Info;
  std::string target;
  std::string message;
  std::vector<LogField> fields;

  // The value of the named field, or nullptr.
  const std::string* field(std::string_view name) const;
};

class LogSink {
public:
  virtual ~LogSink() = default;
  virtual bool enabled(LogLevel level, std::string_view target) const = 0;
  virtual void write(LogRecord record) = 0;
};

// Installs the process-wide sink (nullptr drops every event) and returns the previous one.
std::shared_ptr<LogSink> set_log_sink(std::shared_ptr<LogSink> sink);

bool log_enabled(LogLevel level, std::string_view target);
void log(LogLevel level, std::string_view target, std::string_view message,
         std::initializer_list<LogField> fields = {});

inline void log_error(std::string_view target, std::string_view message,
                      std::initializer_list<LogField> fields = {}) {
  log(LogLevel::Error, target, message, fields);
}
inline void log_warn(std::string_view target, std::string_view message,
                     std::initializer_list<LogField> fields = {}) {
  log(LogLevel::Warn, target, message, fields);
}
inline void log_info(std::string_view target, std::string_view message,
                     std::initializer_list<LogField> fields = {}) {
  log(LogLevel::Info, target, message, fields);
}
inline void log_debug(std::string_view target, std::string_view message,
                      std::initializer_list<LogField> fields = {}) {
  log(LogLevel::Debug, target, message, fields);
}
inline void log_trace(std::string_view target, std::string_view message,
                      std::initializer_list<LogField> fields = {}) {
  log(LogLevel::Trace, target, message, fields);
}

// A sink that keeps every event at or above its level, for tests. Thread-safe.
class CaptureSink final : public LogSink {
public:
  explicit CaptureSink(LogLevel max_level = LogLevel::Trace) : max_level_(max_level) {}
  bool enabled(LogLevel level, std::string_view target) const override;
  void write(LogRecord record) override;

  std::vector<LogRecord> records() const;
  // Events whose message equals `message`.
  std::vector<LogRecord> with_message(std::string_view message) const;
  void clear();

private:
  LogLevel max_level_;
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

// Installs a CaptureSink for the lifetime of the object and restores the previous sink after.
//   ScopedLogCapture logs;  ...  EXPECT_EQ(logs->with_message("词典已加载").size(), 1);
class ScopedLogCapture {
public:
  explicit ScopedLogCapture(LogLevel max_level = LogLevel::Trace);
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  CaptureSink& operator*() const { return *sink_; }
  CaptureSink* operator->() const { return sink_.get(); }

private:
  std::shared_ptr<CaptureSink> sink_;
  std::shared_ptr<LogSink> previous_;
};

} // namespace kestrune::base
