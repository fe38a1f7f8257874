/*
 * Turns input events into JSON lines and feeds them to an append-only file. An append stamps the
 * event with the clock, builds its line, then passes the line and its LF to the buffered writer,
 * which is flushed after every 20 lines. The optional writer is the on/off switch: it starts empty
 * when the file does not open and is dropped at the first line that cannot be built or written,
 * after which events are ignored.
 */
#include "kestrune/learning/input_log.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>

#include "kestrune/base/log.h"
#include "kestrune/base/path.h"

namespace kestrune::learning {
namespace {

constexpr std::string_view kTarget = "kestrune_learning::input_log";

using Json = nlohmann::ordered_json;

// The fields of each kind, in their line order, after "t" and "event".
struct Fields {
  // The caller's object, filled in place. It keeps insertion order, so the order of the
  // assignments below is the order in the line.
  Json& line;

  void operator()(const core::CommitEvent& e) const {
    line["id"] = e.id;
    line["scope"] = e.scope;
    line["keys"] = e.keys;
    line["pinyin"] = e.pinyin;
    line["corrected"] = e.corrected;
    line["text"] = e.text;
    line["source"] = core::commit_source_name(e.source);
    // A missing index is still written, as null, while a missing app leaves its field out.
    line["index"] = e.index ? Json(*e.index) : Json(nullptr);
    line["top"] = e.top;
    line["scheme"] = e.scheme;
    line["english"] = e.english;
    line["rescored"] = e.rescored;
    if (e.app) {
      line["app"] = *e.app;
    }
    line["pages"] = e.pages;
    line["ms"] = e.ms;
  }
  void operator()(const core::RetractEvent& e) const {
    line["of"] = e.of;
    line["text"] = e.text;
    line["chosen"] = e.chosen;
  }
  void operator()(const core::SessionEvent& e) const {
    line["v"] = e.v;
    line["version"] = e.version;
    line["platform"] = e.platform;
    line["model"] = e.model;
    line["scheme"] = e.scheme;
  }
  void operator()(const core::RetypeEvent& e) const {
    line["before"] = e.before;
    line["after"] = e.after;
    line["of"] = e.of;
  }
  void operator()(const core::PassthroughEvent& e) const { line["text"] = e.text; }
  void operator()(const core::PredictionEvent& e) const {
    line["scope"] = e.scope;
    line["words"] = e.words;
    if (e.sentence) {
      line["sentence"] = *e.sentence;
    }
  }
  void operator()(const core::BreakEvent& e) const {
    if (e.app) {
      line["app"] = *e.app;
    }
  }
};

} // namespace

std::string input_log_time(const base::CivilTime& time) {
  const std::int32_t offset = time.utc_offset_seconds;
  const char sign = offset < 0 ? '-' : '+';
  // The sign is taken off first so that the divisions work on a positive number: -12600 gives '-',
  // 12600 / 3600 = 3 and 210 % 60 = 30, so -03:30.
  const long magnitude = std::labs(static_cast<long>(offset));
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", time.year,
                time.month, time.day, time.hour, time.minute, time.second, sign, magnitude / 3600,
                magnitude / 60 % 60);
  return text;
}

std::expected<std::string, std::string> input_log_line(const core::InputEvent& event,
                                                       std::string_view time) {
  try {
    Json line = Json::object();
    line["t"] = time;
    line["event"] = core::input_event_name(event);
    std::visit(Fields{line}, event);
    // Compact, non-ASCII kept as is; text that is not UTF-8 is shown with U+FFFD.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

InputLog open_input_log(const std::filesystem::path& path, const base::Clock& clock) {
  auto handle = internal::open_append_file(path);
  if (!handle) {
    base::log_warn(kTarget, "输入日志打不开，本次不记",
                   {{"path", base::path_to_utf8(path)}, {"error", handle.error().message()}});
    return InputLog(path, std::nullopt, clock);
  }
  return InputLog(path, internal::BufferedAppender(*handle), clock);
}

void InputLog::append(core::InputEvent event) {
  if (!writer_) {
    return;
  }
  const auto now = clock_->now();
  // When no local time can be had, the UTC time of the same instant is used, so the line still
  // gets its stamp.
  const base::CivilTime local = clock_->local_time(now).value_or(base::utc_time(now));
  const auto line = input_log_line(event, input_log_time(local));
  std::optional<std::string> error;
  if (!line) {
    error = line.error();
  } else if (auto written = writer_->write(*line); !written) {
    error = written.error().message();
  } else if (written = writer_->write("\n"); !written) {
    error = written.error().message();
  }
  if (error) {
    base::log_warn(kTarget, "输入日志写入失败，停止记录", {{"error", *error}});
    // Dropping the writer hands what is still buffered to the file once more and closes it.
    writer_.reset();
    return;
  }
  // Counted only once the LF is in too; the 20th line since the last flush triggers the next.
  if (++pending_ >= kInputLogFlushLines) {
    flush();
  }
}

// A failed flush only warns and leaves the log on, because the bytes not taken stay in the
// writer's buffer for a later try. The count restarts even then, so the next automatic try comes
// 20 lines later.
void InputLog::flush() {
  if (writer_) {
    if (auto flushed = writer_->flush(); !flushed) {
      base::log_warn(kTarget, "输入日志刷盘失败", {{"error", flushed.error().message()}});
    }
  }
  pending_ = 0;
}

} // namespace kestrune::learning
