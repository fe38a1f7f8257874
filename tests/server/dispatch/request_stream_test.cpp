// Long random streams of requests, as several clients might send them in any order: keys of
// every kind with random modifiers, polls, caret moves, selections, session changes, status-bar
// clicks and time passing. Whatever the order, the dispatcher answers exactly the request kinds
// that get a reply, with a reply of the right kind, and every frame stays inside its own pages.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <variant>

#include "apps/server/dispatch/dispatcher.h"
#include "apps/server/dispatch/status_bar.h"
#include "apps/server/dispatch/tick.h"
#include "tests/server/support/dispatcher_fixture.h"

namespace kestrune::server {
namespace {

using testing::DispatcherHarness;
using testing::make_dispatcher;

// The fixture's words, and enough more readings of shi for a second page.
const std::string kDictionary = std::string(testing::kFixtureDictionary) +
                                "时\tshi\t500\n"
                                "事\tshi\t400\n"
                                "使\tshi\t350\n"
                                "市\tshi\t320\n"
                                "时间\tshi jian\t600\n"
                                "世界\tshi jie\t550\n"
                                "西安\txi an\t300\n"
                                "先\txian\t400\n"
                                "想\txiang\t500\n";

// Keys a user can press: letters, digits, punctuation and the named keys of the key table.
KeyEvent random_key(std::mt19937& random) {
  static constexpr std::string_view kPrintable = "nihaozhongguoshijianxiangv'?;,.!1234567 []";
  static constexpr std::uint32_t kNamed[] = {8, 9, 13, 27, 33, 34, 35, 36, 37, 38, 39, 40};
  KeyEvent event;
  if (random() % 4 == 0) {
    event.virtual_key = kNamed[random() % std::size(kNamed)];
  } else {
    event = testing::char_key(static_cast<char32_t>(kPrintable[random() % kPrintable.size()]));
  }
  // Mostly plain keys; now and then a modifier, Caps Lock or the client's English mode.
  const std::uint32_t roll = random() % 24;
  event.modifiers.shift = roll == 0;
  event.modifiers.ctrl = roll == 1;
  event.modifiers.alt = roll == 2;
  event.modifiers.caps = roll == 3;
  event.modifiers.english_mode = roll == 4 || roll == 5;
  return event;
}

ClientMessage random_request(std::mt19937& random, std::uint64_t& last_selection) {
  const SessionId session{1 + random() % 3};
  const ScreenRect rect{.left = 10, .top = 20, .right = 12, .bottom = 40};
  switch (random() % 40) {
  case 0:
    return ClientMessage{ClientMessage::OpenSession{
        .session = session, .app = std::string("notepad.exe"), .protocol = 4}};
  case 1:
    return ClientMessage{ClientMessage::CloseSession{.session = session}};
  case 2:
    return ClientMessage{ClientMessage::Commit{.session = session}};
  case 3:
  case 4:
    return ClientMessage{ClientMessage::Poll{.session = session}};
  case 5:
    return ClientMessage{ClientMessage::Surrounding{.session = session, .text = "前文"}};
  case 6:
    return ClientMessage{ClientMessage::Privacy{.session = session, .is_private = random() % 2 == 0}};
  case 7:
    // Sometimes the number the dispatcher asked for, sometimes a stale one.
    return ClientMessage{ClientMessage::Selection{
        .session = session,
        .request = random() % 2 == 0 ? last_selection : last_selection + 7,
        .text = random() % 3 == 0 ? "  " : "选中的文字",
        .rect = rect}};
  case 8:
  case 9:
    return ClientMessage{ClientMessage::PositionCandidates{.session = session, .rect = rect}};
  case 10:
    return ClientMessage{ClientMessage::HideCandidates{.session = session}};
  case 11:
    return ClientMessage{ClientMessage::ModeChanged{.session = session, .english = random() % 2 == 0}};
  case 12:
    return ClientMessage{ClientMessage::SyncMode{.session = session}};
  case 13:
    return ClientMessage{ClientMessage::ImeSwitched{.session = session}};
  default:
    // Keys come mostly from one session, as they do when one application has the focus.
    return ClientMessage{ClientMessage::Key{.session = random() % 8 == 0 ? session : SessionId{1},
                                            .event = random_key(random)}};
  }
}

bool expects_reply(const ClientMessage& message) {
  return std::holds_alternative<ClientMessage::Key>(message.kind) ||
         std::holds_alternative<ClientMessage::Commit>(message.kind) ||
         std::holds_alternative<ClientMessage::Poll>(message.kind) ||
         std::holds_alternative<ClientMessage::Selection>(message.kind) ||
         std::holds_alternative<ClientMessage::SyncMode>(message.kind);
}

// The reply kinds each request may get.
bool reply_fits(const ClientMessage& message, const ServerMessage& reply) {
  if (std::holds_alternative<ClientMessage::Key>(message.kind)) {
    return std::holds_alternative<ServerMessage::KeyResult>(reply.kind) ||
           std::holds_alternative<ServerMessage::RequestSelection>(reply.kind);
  }
  if (std::holds_alternative<ClientMessage::Commit>(message.kind)) {
    return std::holds_alternative<ServerMessage::Committed>(reply.kind);
  }
  if (std::holds_alternative<ClientMessage::Poll>(message.kind)) {
    return std::holds_alternative<ServerMessage::Update>(reply.kind);
  }
  if (std::holds_alternative<ClientMessage::Selection>(message.kind)) {
    return std::holds_alternative<ServerMessage::KeyResult>(reply.kind);
  }
  return std::holds_alternative<ServerMessage::ModeSync>(reply.kind);
}

void expect_frame_in_bounds(const Frame& frame, std::uint64_t step) {
  const std::uint64_t shown = frame.candidates.items.size();
  if (shown > 0) {
    EXPECT_LT(frame.highlight, shown) << "step " << step;
    EXPECT_LT(frame.page, frame.page_count) << "step " << step;
  } else if (frame.highlight != kNoHighlight) {
    EXPECT_EQ(frame.highlight, 0u) << "step " << step;
  }
  EXPECT_LE(frame.cursor, 1000u) << "step " << step;
}

class RequestStreamTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(RequestStreamTest, EveryRequestGetsTheReplyOfItsKindAndFramesStayInTheirPages) {
  CandidateStyle style;
  style.page_size = 3; // small pages, so paging and digits reach past the first page
  DispatcherHarness h = make_dispatcher(kDictionary, style);
  std::mt19937 random(GetParam());
  std::uint64_t last_selection = 0;

  for (std::uint64_t step = 0; step < 4000; ++step) {
    if (random() % 50 == 0) {
      // A click or a drag on the status bar.
      const std::uint32_t kind = random() % 3;
      handle_status_bar_event(h.dispatcher,
                              kind == 0   ? UiEvent{UiEvent::ToggleMode{}}
                              : kind == 1 ? UiEvent{UiEvent::TogglePunctuation{}}
                                          : UiEvent{UiEvent::Moved{.x = -20, .y = 900}});
    }
    if (random() % 30 == 0) {
      h.clock->advance(std::chrono::milliseconds(random() % 3000));
      dispatcher_tick(h.dispatcher);
    }

    const ClientMessage message = random_request(random, last_selection);
    const std::optional<ServerMessage> reply = dispatch_client_message(h.dispatcher, message);

    ASSERT_EQ(reply.has_value(), expects_reply(message))
        << "step " << step << ": " << message.kind_name();
    if (!reply) {
      continue;
    }
    ASSERT_TRUE(reply_fits(message, *reply))
        << "step " << step << ": " << message.kind_name() << " got " << reply->kind_name();
    EXPECT_EQ(reply->session(), message.session()) << "step " << step;
    if (const auto* result = std::get_if<ServerMessage::KeyResult>(&reply->kind)) {
      expect_frame_in_bounds(result->frame, step);
    } else if (const auto* update = std::get_if<ServerMessage::Update>(&reply->kind)) {
      expect_frame_in_bounds(update->frame, step);
    } else if (const auto* ask = std::get_if<ServerMessage::RequestSelection>(&reply->kind)) {
      last_selection = ask->request;
    }
  }
  // Every frame the window was shown stays inside its pages too.
  for (const auto& [frame, caret] : h.log->shown) {
    expect_frame_in_bounds(frame, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RequestStreamTest, ::testing::Values(1u, 2u, 3u, 4u, 5u));

} // namespace
} // namespace kestrune::server
