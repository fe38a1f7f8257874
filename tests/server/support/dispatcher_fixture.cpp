/*
 * Builds a dispatcher whose outward calls can be checked, and the client messages that drive it.
 * make_dispatcher hands one SinkLog to the candidate, status and usage sinks, so their calls land
 * in a single list in the order they happen, across sinks. Tests send what the message builders
 * return, or whole strings through type_keys, and then read that log.
 */
#include "tests/server/support/dispatcher_fixture.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "kestrune/core/engine/engine.h"
#include "kestrune/dictionary/dictionary.h"

namespace kestrune::testing {

// Matches whole names: "candidate" does not count "candidate.show".
std::size_t SinkLog::count(std::string_view name) const {
  return static_cast<std::size_t>(std::ranges::count(calls, name));
}

void RecordingCandidateSink::show(server::Frame frame, server::ScreenRect caret) {
  log_->calls.emplace_back("candidate.show");
  // The n-th entry here belongs to the n-th "candidate.show" in `calls`; a hide adds none.
  log_->shown.emplace_back(std::move(frame), caret);
}

void RecordingCandidateSink::hide() {
  log_->calls.emplace_back("candidate.hide");
}

void RecordingStatusSink::update(server::StatusView view) {
  log_->calls.emplace_back("status.update");
  log_->views.push_back(std::move(view));
}

void RecordingStatusSink::hide() {
  log_->calls.emplace_back("status.hide");
}

void CountingUsageSink::add_counts(const core::UsageCounts& counts) {
  log_->calls.emplace_back("usage.add_counts");
  log_->counts.push_back(counts);
}

void CountingUsageSink::save() {
  log_->calls.emplace_back("usage.save");
}

DispatcherHarness make_dispatcher(std::string_view dictionary_tsv, server::CandidateStyle style) {
  auto clock = std::make_unique<base::FakeClock>();
  auto log = std::make_shared<SinkLog>();
  auto parsed = dictionary::parse_dictionary_tsv(dictionary_tsv);
  // A failed parse fails the test without leaving the function, so an empty dictionary takes its
  // place below and the caller still gets a harness.
  EXPECT_TRUE(parsed.has_value()) << "the fixture dictionary does not parse";
  core::Engine engine =
      core::new_engine(parsed ? std::move(*parsed) : dictionary::Dictionary{}, *clock)
          .with_usage_sink(std::make_unique<CountingUsageSink>(log));
  server::Dispatcher dispatcher =
      server::new_dispatcher(std::move(engine), std::move(style), *clock);
  server::set_candidate_sink(dispatcher, std::make_unique<RecordingCandidateSink>(log));
  server::set_status_sink(dispatcher, std::make_unique<RecordingStatusSink>(log));
  // Moving the unique_ptr leaves the FakeClock at the same address, so what was built on `*clock`
  // above still reads the clock that the test advances.
  return DispatcherHarness{
      .clock = std::move(clock), .log = std::move(log), .dispatcher = std::move(dispatcher)};
}

server::ClientMessage open_session(server::SessionId session, std::optional<std::string> app,
                                   std::uint32_t protocol) {
  return server::ClientMessage{server::ClientMessage::OpenSession{
      .session = session, .app = std::move(app), .protocol = protocol}};
}

server::KeyEvent char_key(char32_t c, server::KeyModifiers modifiers) {
  std::uint32_t virtual_key = 0;
  if (c >= U'a' && c <= U'z') {
    // 'n' gives 'N', 78, while `character` stays 'n'. A capital does not set Shift: the caller
    // passes `modifiers`.
    virtual_key = static_cast<std::uint32_t>(c - U'a' + U'A');
  } else if ((c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U' ') {
    virtual_key = static_cast<std::uint32_t>(c);
  }
  return server::KeyEvent{.virtual_key = virtual_key, .character = c, .modifiers = modifiers};
}

server::ClientMessage key_message(server::SessionId session, char32_t character) {
  return key_message(session, char_key(character));
}

server::ClientMessage key_message(server::SessionId session, server::KeyEvent event) {
  return server::ClientMessage{server::ClientMessage::Key{.session = session, .event = event}};
}

// Goes byte by byte, so `keys` must be ASCII. Each reply replaces the one before, even with
// nullopt; empty `keys` sends nothing and returns nullopt.
std::optional<server::ServerMessage> type_keys(server::Dispatcher& dispatcher,
                                               server::SessionId session, std::string_view keys) {
  std::optional<server::ServerMessage> last;
  for (char key : keys) {
    last = server::dispatch_client_message(dispatcher,
                                           key_message(session, static_cast<char32_t>(key)));
  }
  return last;
}

} // namespace kestrune::testing
