// The background writer of the log files: a bounded queue of finished lines, and one thread
// that appends them to the file of their UTC day, opening the next day's file (after pruning
// the old ones) when the day changes. A full queue drops the new line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kestrune::server::internal {

class RollingFileWriter {
public:
  // Opens the file of the day of `now` in `folder`, which is created when missing. The thread is
  // not started yet.
  static std::expected<std::shared_ptr<RollingFileWriter>, std::string>
  open(std::filesystem::path folder, std::size_t capacity,
       std::chrono::system_clock::time_point now);

  ~RollingFileWriter();

  // Queues a line (without its line end); false when the queue is full and it was dropped.
  bool push(std::chrono::system_clock::time_point when, std::string line);
  std::expected<void, std::string> start();
  // Waits until every line queued before the call is in the file and flushed.
  void flush();
  // Writes out the queue and ends the thread; later lines are dropped. Idempotent.
  void stop();

  std::uint64_t dropped() const;

  RollingFileWriter(std::filesystem::path folder, std::size_t capacity);

private:
  struct Line {
    std::chrono::system_clock::time_point when;
    std::string text;
  };

  std::expected<void, std::string> open_day(std::int64_t day,
                                            std::chrono::system_clock::time_point when);
  void run();

  std::filesystem::path folder_;
  std::size_t capacity_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable written_;
  std::deque<Line> queue_;
  std::uint64_t queued_total_ = 0;
  std::uint64_t written_total_ = 0;
  std::uint64_t dropped_ = 0;
  bool stopping_ = false;
  bool running_ = false;
  std::thread thread_;

  // Touched only by the writer thread once it runs.
  std::ofstream file_;
  std::int64_t day_ = 0;
};

} // namespace kestrune::server::internal
