// Test support for the dispatcher: sinks that record every call of the candidate window and
// the status bar into one shared SinkLog, a usage sink that counts saves, and make_dispatcher,
// which builds a Dispatcher over a small TSV dictionary and a FakeClock.
//
//   DispatcherHarness h = make_dispatcher();
//   dispatch_client_message(h.dispatcher, key_message(SessionId{1}, 'n'));
//   EXPECT_THAT(h.log->calls, Contains("candidate.show"));
//   h.clock->advance(std::chrono::seconds(60));
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/server/dispatch/dispatcher.h"
#include "apps/server/ipc/client_message.h"
#include "apps/server/ui/candidate_style.h"
#include "apps/server/ui/sinks.h"
#include "kestrune/base/clock.h"
#include "kestrune/core/engine/components/usage_sink.h"

namespace kestrune::testing {

// Every call of the recording sinks and of the counting usage sink, in order: the names
// "candidate.show", "candidate.hide", "status.update", "status.hide", "usage.add_counts",
// "usage.save" in `calls`, and the arguments of the shows and updates beside them.
struct SinkLog {
  std::vector<std::string> calls;
  std::vector<std::pair<server::Frame, server::ScreenRect>> shown;
  std::vector<server::StatusView> views;
  std::vector<core::UsageCounts> counts;

  // How many entries of `calls` equal `name`.
  std::size_t count(std::string_view name) const;
};

class RecordingCandidateSink final : public server::CandidateSink {
public:
  explicit RecordingCandidateSink(std::shared_ptr<SinkLog> log) : log_(std::move(log)) {}
  void show(server::Frame frame, server::ScreenRect caret) override;
  void hide() override;

private:
  std::shared_ptr<SinkLog> log_;
};

class RecordingStatusSink final : public server::StatusSink {
public:
  explicit RecordingStatusSink(std::shared_ptr<SinkLog> log) : log_(std::move(log)) {}
  void update(server::StatusView view) override;
  void hide() override;

private:
  std::shared_ptr<SinkLog> log_;
};

// The engine's usage slot in the harness: each save of the learning data shows as one
// "usage.save".
class CountingUsageSink final : public core::UsageSink {
public:
  explicit CountingUsageSink(std::shared_ptr<SinkLog> log) : log_(std::move(log)) {}
  void add_counts(const core::UsageCounts& counts) override;
  void remove_counts(const core::UsageCounts&) override {
    log_->calls.emplace_back("usage.remove_counts");
  }
  void save() override;
  core::UsageSnapshot snapshot() const override { return {}; }

private:
  std::shared_ptr<SinkLog> log_;
};

// A few syllables with one or two words each: ni 你/泥, hao 好, nihao 你好, zhong 中,
// zhongguo 中国, shi 是/十.
inline constexpr std::string_view kFixtureDictionary = "你\tni\t900\n"
                                                       "泥\tni\t100\n"
                                                       "好\thao\t800\n"
                                                       "你好\tni hao\t700\n"
                                                       "中\tzhong\t600\n"
                                                       "国\tguo\t500\n"
                                                       "中国\tzhong guo\t650\n"
                                                       "是\tshi\t900\n"
                                                       "十\tshi\t300\n";

struct DispatcherHarness {
  // Declared first so that it goes last: the engine and the dispatcher read it.
  std::unique_ptr<base::FakeClock> clock;
  std::shared_ptr<SinkLog> log;
  server::Dispatcher dispatcher;
};

// A dispatcher over `dictionary_tsv` with the recording sinks and the counting usage sink
// installed, timed by a FakeClock that stands still until advanced.
DispatcherHarness make_dispatcher(std::string_view dictionary_tsv = kFixtureDictionary,
                                  server::CandidateStyle style = {});

// Request builders.
server::ClientMessage open_session(server::SessionId session, std::optional<std::string> app,
                                   std::uint32_t protocol = server::kProtocolVersion);
// A key with its character and the virtual-key code the client would send for it: letters the
// upper-case letter's code, digits, capitals and the space their own, anything else 0.
server::KeyEvent char_key(char32_t c, server::KeyModifiers modifiers = {});
server::ClientMessage key_message(server::SessionId session, char32_t character);
server::ClientMessage key_message(server::SessionId session, server::KeyEvent event);

// Types each character of `keys` as a Key request of `session`; returns the last reply.
std::optional<server::ServerMessage> type_keys(server::Dispatcher& dispatcher,
                                               server::SessionId session, std::string_view keys);

} // namespace kestrune::testing
