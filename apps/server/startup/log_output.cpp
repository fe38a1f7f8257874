/*
 * Installs the log sink and runs the log files behind it. For files, a logging thread formats its
 * record and queues the line, and the one writer thread appends it, changing files by the line's
 * UTC day; the console sink writes directly under a lock. Both sinks ask a filter that can be
 * replaced while they are in use. The LogGuard returned to the caller ends the writer, so it has
 * to live as long as file logging is wanted.
 */
#include "apps/server/startup/log_output.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "apps/server/startup/internal/file_birth_time.h"
#include "apps/server/startup/internal/rolling_file_writer.h"
#include "apps/server/startup/log_line.h"
#include "kestrune/base/clock.h"
#include "kestrune/base/log.h"
#include "kestrune/base/path.h"
#include "kestrune/base/thread_name.h"

namespace kestrune::server {
namespace {

// Shared by log_file_name and prune_log_files: after a change to either, pruning no longer
// recognises the files written under the old name.
constexpr std::string_view kFilePrefix = "kestrune-server";
constexpr std::string_view kFileSuffix = "log";

// Rounds down, not towards zero, so one second before 1970 falls on day -1 rather than day 0.
std::int64_t utc_day(std::chrono::system_clock::time_point when) {
  return std::chrono::floor<std::chrono::days>(when).time_since_epoch().count();
}

// The filter of the installed sink; hot reload replaces it while every thread logs.
class SharedLogFilter {
public:
  explicit SharedLogFilter(LogFilter filter) : filter_(std::move(filter)) {}

  // The lock covers the whole search, because replace() moves a new directive list over the one
  // being read.
  bool enabled(base::LogLevel level, std::string_view target) const {
    std::lock_guard lock(mutex_);
    return filter_.enabled(level, target);
  }
  void replace(LogFilter filter) {
    std::lock_guard lock(mutex_);
    filter_ = std::move(filter);
  }

private:
  mutable std::mutex mutex_;
  LogFilter filter_;
};

// Guards the pointer to the current filter, while SharedLogFilter has its own mutex for the
// content. replace_log_filter takes this one first and the filter's second; other code must keep
// that order.
std::mutex& installed_filter_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<SharedLogFilter>& installed_filter() {
  static std::shared_ptr<SharedLogFilter> filter;
  return filter;
}

// Makes a new filter for each sink. A sink installed earlier keeps its own, which
// replace_log_filter no longer reaches.
std::shared_ptr<SharedLogFilter> install_filter(const LogFilter& filter) {
  auto shared = std::make_shared<SharedLogFilter>(filter);
  std::lock_guard lock(installed_filter_mutex());
  installed_filter() = shared;
  return shared;
}

class FileLogSink final : public base::LogSink {
public:
  FileLogSink(std::shared_ptr<SharedLogFilter> filter,
              std::shared_ptr<internal::RollingFileWriter> writer)
      : filter_(std::move(filter)), writer_(std::move(writer)) {}

  bool enabled(base::LogLevel level, std::string_view target) const override {
    return filter_->enabled(level, target);
  }
  void write(base::LogRecord record) override {
    // One time serves both the text and the choice of file, so a line stamped just before midnight
    // goes to that day's file even when it is written later.
    const auto now = std::chrono::system_clock::now();
    writer_->push(now, format_log_line(record, now));
  }

private:
  std::shared_ptr<SharedLogFilter> filter_;
  std::shared_ptr<internal::RollingFileWriter> writer_;
};

class ConsoleLogSink final : public base::LogSink {
public:
  ConsoleLogSink(std::shared_ptr<SharedLogFilter> filter, bool colour)
      : filter_(std::move(filter)), colour_(colour) {}

  bool enabled(base::LogLevel level, std::string_view target) const override {
    return filter_->enabled(level, target);
  }
  void write(base::LogRecord record) override {
    // Formatted before the lock is taken, so threads wait for one another only while writing. The
    // line end is already part of the line, which keeps lines of different threads from mixing.
    std::string line = format_log_line(record, std::chrono::system_clock::now(), colour_);
    line.push_back('\n');
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }

private:
  std::shared_ptr<SharedLogFilter> filter_;
  bool colour_;
  std::mutex mutex_;
};

struct LogFileEntry {
  std::filesystem::path path;
  // Read once per file, so that sorting compares stored values and does not ask the file system
  // again.
  std::chrono::system_clock::time_point created;
};

// Falls back from the creation time to the last write, and then to the epoch, which sorts a file
// without a readable time as the oldest and so first to be removed.
std::chrono::system_clock::time_point creation_order_time(const std::filesystem::path& path) {
  if (const auto birth = internal::file_birth_time(path)) {
    return *birth;
  }
  std::error_code error;
  const auto written = std::filesystem::last_write_time(path, error);
  if (error) {
    return {};
  }
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      std::chrono::file_clock::to_sys(written));
}

} // namespace

std::string log_file_name(std::chrono::system_clock::time_point when) {
  const base::CivilDate date = base::civil_from_days(utc_day(when));
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.*s.%04d-%02d-%02d.%.*s",
                static_cast<int>(kFilePrefix.size()), kFilePrefix.data(), date.year, date.month,
                date.day, static_cast<int>(kFileSuffix.size()), kFileSuffix.data());
  return buffer;
}

void prune_log_files(const std::filesystem::path& folder, std::size_t kept) {
  std::vector<LogFileEntry> files;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) {
    return;
  }
  for (const std::filesystem::directory_entry& entry : it) {
    std::error_code type_error;
    if (!entry.is_regular_file(type_error)) {
      continue;
    }
    const std::string name = base::path_to_utf8(entry.path().filename());
    if (name.starts_with(kFilePrefix) && name.ends_with(kFileSuffix)) {
      files.push_back({entry.path(), creation_order_time(entry.path())});
    }
  }
  // A `kept` of 0 turns pruning off rather than removing everything.
  if (kept == 0 || files.size() < kept) {
    return;
  }
  // Oldest first; equal times fall back to the name, which holds the date.
  std::sort(files.begin(), files.end(), [](const LogFileEntry& a, const LogFileEntry& b) {
    return a.created != b.created ? a.created < b.created : a.path < b.path;
  });
  // Leaves kept - 1 files, making room for the one that is opened next: with 10 files and kept 7,
  // the excess is 10 - 6 = 4 and 6 remain.
  const std::size_t excess = files.size() - (kept - 1);
  for (std::size_t i = 0; i < excess; ++i) {
    std::error_code ignored;
    std::filesystem::remove(files[i].path, ignored);
  }
}

namespace internal {

RollingFileWriter::RollingFileWriter(std::filesystem::path folder, std::size_t capacity)
    : folder_(std::move(folder)), capacity_(capacity) {}

RollingFileWriter::~RollingFileWriter() {
  stop();
}

std::expected<std::shared_ptr<RollingFileWriter>, std::string>
RollingFileWriter::open(std::filesystem::path folder, std::size_t capacity,
                        std::chrono::system_clock::time_point now) {
  auto writer = std::make_shared<RollingFileWriter>(std::move(folder), capacity);
  std::error_code error;
  std::filesystem::create_directories(writer->folder_, error);
  if (error) {
    return std::unexpected(base::path_to_utf8(writer->folder_) + ": " + error.message());
  }
  if (auto opened = writer->open_day(utc_day(now), now); !opened) {
    return std::unexpected(opened.error());
  }
  return writer;
}

// Called by open() before the thread exists and afterwards by the writer thread, so file_ and day_
// need no lock. The new file is opened in a local variable first; on failure the current file and
// day are unchanged.
std::expected<void, std::string>
RollingFileWriter::open_day(std::int64_t day, std::chrono::system_clock::time_point when) {
  prune_log_files(folder_);
  const auto path = folder_ / log_file_name(when);
  std::ofstream file(path, std::ios::binary | std::ios::app);
  if (!file.is_open()) {
    return std::unexpected(base::path_to_utf8(path) + ": cannot open for appending");
  }
  file_ = std::move(file);
  day_ = day;
  return {};
}

bool RollingFileWriter::push(std::chrono::system_clock::time_point when, std::string line) {
  {
    std::lock_guard lock(mutex_);
    // The capacity limits the waiting lines, not those in the batch that run() has already taken
    // out. A line refused here is counted as dropped and does not enter queued_total_, so flush()
    // does not wait for it.
    if (stopping_ || queue_.size() >= capacity_) {
      ++dropped_;
      return false;
    }
    queue_.push_back({when, std::move(line)});
    ++queued_total_;
  }
  wake_.notify_one();
  return true;
}

std::expected<void, std::string> RollingFileWriter::start() {
  // Held until running_ is set; the new thread needs the same mutex and cannot look at the queue
  // earlier. Lines pushed before the start are still queued and get written then.
  std::lock_guard lock(mutex_);
  if (running_) {
    return {};
  }
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& error) {
    return std::unexpected(std::string("cannot start the log writer thread: ") + error.what());
  }
  running_ = true;
  return {};
}

void RollingFileWriter::run() {
  base::set_current_thread_name("kestrune-log");
  std::unique_lock lock(mutex_);
  while (true) {
    // Stopping alone does not end the loop: while lines are queued another batch is written, and
    // the return below comes with an empty queue.
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) {
      return; // stopping, and nothing left
    }
    std::deque<Line> batch;
    // Takes the whole queue at once, so the file is written without the lock and push() does not
    // wait for the disk.
    batch.swap(queue_);
    lock.unlock();
    for (Line& line : batch) {
      // Tests for a different day, not a later one: if the clock is set back, the lines go to the
      // earlier day's file, which is opened for appending.
      if (const std::int64_t day = utc_day(line.when); day != day_) {
        // A file that cannot be opened keeps the day's lines going to the previous file; the
        // next day tries again.
        if (!open_day(day, line.when)) {
          // Marks the day as dealt with; otherwise each further line would prune and try to open
          // the file again.
          day_ = day;
        }
      }
      line.text.push_back('\n');
      file_.write(line.text.data(), static_cast<std::streamsize>(line.text.size()));
    }
    file_.flush();
    lock.lock();
    // Counted after the flush of the file, which is what lets flush() take the count as proof that
    // the lines were handed over.
    written_total_ += batch.size();
    written_.notify_all();
  }
}

void RollingFileWriter::flush() {
  std::unique_lock lock(mutex_);
  if (!running_) {
    return;
  }
  // A fixed mark, so lines queued during the wait do not prolong it: with 12 queued and 9 written,
  // it returns once 12 are written.
  const std::uint64_t target = queued_total_;
  written_.wait(lock, [&] { return written_total_ >= target; });
}

void RollingFileWriter::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      return;
    }
    stopping_ = true;
  }
  // The lock is released before this point, as the writer thread needs it to empty the queue;
  // joining while holding it would block both.
  wake_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
  std::lock_guard lock(mutex_);
  running_ = false;
  file_.flush();
}

std::uint64_t RollingFileWriter::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

} // namespace internal

LogGuard::LogGuard(std::shared_ptr<internal::RollingFileWriter> writer)
    : writer_(std::move(writer)) {}
LogGuard::LogGuard(LogGuard&&) noexcept = default;
// Stops the writer held so far, which writes out its queue, before taking over the other one. The
// moved-from guard holds no writer and does nothing when destroyed.
LogGuard& LogGuard::operator=(LogGuard&& other) noexcept {
  if (this != &other) {
    if (writer_) {
      writer_->stop();
    }
    writer_ = std::move(other.writer_);
  }
  return *this;
}
// Stops the writer explicitly, because the installed sink shares its ownership and would keep it
// running. Records logged through that sink afterwards are counted as dropped.
LogGuard::~LogGuard() {
  if (writer_) {
    writer_->stop();
  }
}

void LogGuard::flush() {
  if (writer_) {
    writer_->flush();
  }
}

std::expected<LogGuard, std::string> start_file_logging(const LogFilter& filter,
                                                        const std::filesystem::path& folder,
                                                        std::size_t queue_capacity) {
  auto writer =
      internal::RollingFileWriter::open(folder, queue_capacity, std::chrono::system_clock::now());
  if (!writer) {
    return std::unexpected(writer.error());
  }
  // The sink is installed after the file is open and the thread runs, so a failure in either step
  // leaves the previous sink and filter in place.
  if (auto started = (*writer)->start(); !started) {
    return std::unexpected(started.error());
  }
  base::set_log_sink(std::make_shared<FileLogSink>(install_filter(filter), *writer));
  return LogGuard(std::move(*writer));
}

void start_console_logging(const LogFilter& filter, bool colour) {
  base::set_log_sink(std::make_shared<ConsoleLogSink>(install_filter(filter), colour));
}

// Does nothing until one of the start functions has installed a filter.
void replace_log_filter(const LogFilter& filter) {
  std::lock_guard lock(installed_filter_mutex());
  if (const auto& installed = installed_filter()) {
    installed->replace(filter);
  }
}

} // namespace kestrune::server
