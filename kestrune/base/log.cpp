/*
 * Passes log events to one process-wide sink and offers a sink that keeps them in memory. An event
 * takes a counted reference to the current sink, asks it whether the level is enabled, and only
 * then builds the record that the sink receives. The mutex here guards the slot alone, while a
 * capturing sink guards its records with a mutex of its own.
 */
#include "kestrune/base/log.h"

#include <cmath>
#include <cstdio>

namespace kestrune::base {
namespace {

std::mutex& sink_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<LogSink>& sink_slot() {
  static std::shared_ptr<LogSink> sink;
  return sink;
}

// The copy is taken under the lock but used after it, so a sink replaced meanwhile lives until the
// call ends, and a sink may itself log without deadlock.
std::shared_ptr<LogSink> current_sink() {
  std::lock_guard lock(sink_mutex());
  return sink_slot();
}

} // namespace

std::string_view log_level_name(LogLevel level) {
  switch (level) {
  case LogLevel::Error: return "ERROR";
  case LogLevel::Warn: return "WARN";
  case LogLevel::Info: return "INFO";
  case LogLevel::Debug: return "DEBUG";
  case LogLevel::Trace: return "TRACE";
  }
  return "TRACE";
}

LogField::LogField(std::string_view n, double v) : name(n), quoted(false) {
  if (std::isfinite(v)) {
    char buffer[32];
    // 17 significant digits let any double be read back exactly; 0.1 becomes 0.10000000000000001.
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    value = buffer;
  } else {
    value = std::isnan(v) ? "NaN" : (v > 0 ? "inf" : "-inf");
  }
}

const std::string* LogRecord::field(std::string_view name) const {
  for (const LogField& f : fields) {
    if (f.name == name) {
      return &f.value;
    }
  }
  return nullptr;
}

std::shared_ptr<LogSink> set_log_sink(std::shared_ptr<LogSink> sink) {
  std::lock_guard lock(sink_mutex());
  // After the swap the parameter holds the former sink, which goes to the caller.
  std::swap(sink_slot(), sink);
  return sink;
}

bool log_enabled(LogLevel level, std::string_view target) {
  const auto sink = current_sink();
  return sink && sink->enabled(level, target);
}

void log(LogLevel level, std::string_view target, std::string_view message,
         std::initializer_list<LogField> fields) {
  const auto sink = current_sink();
  if (!sink || !sink->enabled(level, target)) {
    return;
  }
  sink->write(LogRecord{level, std::string(target), std::string(message), fields});
}

// Levels count up from Error at 0: a maximum of Info (2) takes Warn (1) and refuses Debug (3).
bool CaptureSink::enabled(LogLevel level, std::string_view) const { return level <= max_level_; }

void CaptureSink::write(LogRecord record) {
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(record));
}

std::vector<LogRecord> CaptureSink::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<LogRecord> CaptureSink::with_message(std::string_view message) const {
  std::lock_guard lock(mutex_);
  std::vector<LogRecord> found;
  for (const LogRecord& record : records_) {
    if (record.message == message) {
      found.push_back(record);
    }
  }
  return found;
}

void CaptureSink::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

// The order of the members matters: sink_ must exist before it is installed to obtain previous_.
ScopedLogCapture::ScopedLogCapture(LogLevel max_level)
    : sink_(std::make_shared<CaptureSink>(max_level)), previous_(set_log_sink(sink_)) {}

// Nested captures must end in reverse order, since each puts back the sink it found.
ScopedLogCapture::~ScopedLogCapture() { set_log_sink(std::move(previous_)); }

} // namespace kestrune::base
