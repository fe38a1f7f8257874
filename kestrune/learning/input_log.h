// InputLog: the engine's InputLogSink, an append-only record of what the user typed and chose.
// Every event becomes one compact JSON line of input-log.jsonl in the user folder: "t" (the
// local time of writing), "event" (the kind's name), then the kind's fields in their declared
// order. Lines collect in an 8192-byte buffer that goes to the file every 20 lines and at each
// flush; nothing is forced to the disk.
//
//   auto log = std::make_unique<InputLog>(open_input_log(user_folder / "input-log.jsonl"));
//   engine = std::move(engine).with_input_log(std::move(log));
//
// Opening fails silently towards the engine (a warning, then a log that drops every event);
// a failed write turns the log off for the rest of the run. The file may be deleted by another
// program meanwhile; the log neither notices nor reopens it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kestrune/base/clock.h"
#include "kestrune/core/engine/components/input_event.h"
#include "kestrune/core/engine/components/input_log_sink.h"
#include "kestrune/learning/internal/buffered_appender.h"

namespace kestrune::learning {

inline constexpr std::string_view kInputLogFile = "input-log.jsonl";

// A flush happens once this many lines were written since the last one.
inline constexpr std::uint64_t kInputLogFlushLines = 20;

class InputLog final : public core::InputLogSink {
public:
  // Writes the event as one line, or drops it when the log is off.
  void append(core::InputEvent event) override;
  // Hands the buffered lines to the file.
  void flush() override;
  bool is_open() const override { return writer_.has_value(); }

  const std::filesystem::path& path() const { return path_; }
  // Lines written since the last flush.
  std::uint64_t pending() const { return pending_; }

private:
  friend InputLog open_input_log(const std::filesystem::path& path, const base::Clock& clock);
  InputLog(std::filesystem::path path, std::optional<internal::BufferedAppender> writer,
           const base::Clock& clock)
      : path_(std::move(path)), writer_(std::move(writer)), clock_(&clock) {}

  std::filesystem::path path_;
  std::optional<internal::BufferedAppender> writer_; // none: the log is off
  std::uint64_t pending_ = 0;
  const base::Clock* clock_;
};

// Opens (or creates) the file for appending; never fails: a file that cannot be opened gives a
// warning and a log that is off. `clock` stamps the lines and must outlive the log.
InputLog open_input_log(const std::filesystem::path& path,
                        const base::Clock& clock = base::default_clock());

// "t" of a line: YYYY-MM-DDTHH:MM:SS and the offset from UTC as +HH:MM.
std::string input_log_time(const base::CivilTime& time);

// The JSON line of one event, without its LF; the error text when it cannot be built.
std::expected<std::string, std::string> input_log_line(const core::InputEvent& event,
                                                       std::string_view time);

} // namespace kestrune::learning
