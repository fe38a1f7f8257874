// Where the server's log lines go. With a logs folder: one file per UTC day,
// kestrune-server.YYYY-MM-DD.log, at most seven kept, written by a background thread fed
// through a bounded queue that drops new lines when full, so logging never blocks. Without one:
// standard output, coloured unless NO_COLOR is set. The sink is installed process-wide
// through the base logging facade; the LogGuard keeps the writer running and, when it goes
// (or on flush), writes out every queued line.
//
//   auto guard = start_logging(filter, logs_folder, colour);   // exit 101 on error
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "apps/server/startup/log_filter.h"

namespace kestrune::server {

inline constexpr std::size_t kLogQueueCapacity = 128000;
inline constexpr std::size_t kLogFilesKept = 7;

// "kestrune-server.2026-01-31.log" for the UTC day of `when`.
std::string log_file_name(std::chrono::system_clock::time_point when);

// Before a day's file is opened: when the folder holds `kept` or more files whose names begin
// with "kestrune-server" and end with "log", deletes the oldest by creation time until
// `kept` - 1 remain. Files that cannot be deleted, or a folder that cannot be listed, are left.
void prune_log_files(const std::filesystem::path& folder, std::size_t kept = kLogFilesKept);

namespace internal {
class RollingFileWriter;
} // namespace internal

// Holds the background writer; dropping it flushes the queue and stops the thread.
class LogGuard {
public:
  explicit LogGuard(std::shared_ptr<internal::RollingFileWriter> writer);
  LogGuard(LogGuard&&) noexcept;
  LogGuard& operator=(LogGuard&&) noexcept;
  ~LogGuard();

  // Waits until every line queued so far is written.
  void flush();

private:
  std::shared_ptr<internal::RollingFileWriter> writer_;
};

// Opens today's file in `folder` (created when missing) and starts the writer thread. The error
// is the text for standard error: why the file or the thread could not be had.
std::expected<LogGuard, std::string>
start_file_logging(const LogFilter& filter, const std::filesystem::path& folder,
                   std::size_t queue_capacity = kLogQueueCapacity);

// Lines to standard output; no background writer.
void start_console_logging(const LogFilter& filter, bool colour);

// Replaces the filter of the sink that the last of the two above installed, for every thread
// from its next event on; nothing without one.
void replace_log_filter(const LogFilter& filter);

} // namespace kestrune::server
