/*
 * Picks a substitute answer by the kind of a request and has a ReplySender deliver it if no real
 * answer was sent. An engaged `channel_` is the one sign that an answer is still owed: sending
 * clears it, moving hands it over, and destruction or reassignment checks it. Separately, shutdown
 * causes are turned into log text.
 */
#include "apps/server/ipc/main_message.h"

#include <type_traits>
#include <utility>
#include <variant>

namespace kestrune::server {

std::string_view shutdown_cause_name(ShutdownCause cause) {
  switch (cause) {
  case ShutdownCause::Interrupt:
    return "SIGINT";
  case ShutdownCause::Terminate:
    return "SIGTERM";
  case ShutdownCause::ConsoleClose:
    return "console-close";
  case ShutdownCause::SessionEnd:
    return "session-end";
  }
  // Reached only by a value outside the enumerators, which a cast can produce.
  return "SIGTERM";
}

std::optional<ServerMessage> fallback_reply(const ClientMessage& request) {
  const SessionId session = request.session();
  return std::visit(
      [&](const auto& kind) -> std::optional<ServerMessage> {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, ClientMessage::Key>) {
          // The application keeps a key the server could not handle.
          return ServerMessage{
              ServerMessage::KeyResult{.session = session, .outcome = KeyOutcome::Passthrough}};
        } else if constexpr (std::is_same_v<K, ClientMessage::Selection>) {
          return ServerMessage{
              ServerMessage::KeyResult{.session = session, .outcome = KeyOutcome::Consumed}};
        } else if constexpr (std::is_same_v<K, ClientMessage::Commit>) {
          return ServerMessage{ServerMessage::Committed{.session = session}};
        } else if constexpr (std::is_same_v<K, ClientMessage::Poll>) {
          return ServerMessage{ServerMessage::Update{.session = session}};
        } else if constexpr (std::is_same_v<K, ClientMessage::SyncMode>) {
          return ServerMessage{ServerMessage::ModeSync{.session = session}};
        } else {
          return std::nullopt;
        }
      },
      request.kind);
}

ReplySender::ReplySender(base::Sender<ReplyChannelValue> channel,
                         std::optional<ServerMessage> fallback)
    : channel_(std::move(channel)), fallback_(std::move(fallback)) {}

// A moved-from optional stays engaged, so `exchange` must empty the source, or its destructor
// would try to answer too.
ReplySender::ReplySender(ReplySender&& other) noexcept
    : channel_(std::exchange(other.channel_, std::nullopt)), fallback_(std::move(other.fallback_)) {
}

ReplySender& ReplySender::operator=(ReplySender&& other) noexcept {
  if (this != &other) {
    // The request held so far is answered before its channel is overwritten; otherwise its client
    // thread would wait on.
    send_fallback();
    channel_ = std::exchange(other.channel_, std::nullopt);
    fallback_ = std::move(other.fallback_);
  }
  return *this;
}

ReplySender::~ReplySender() {
  send_fallback();
}

bool ReplySender::send(std::optional<ServerMessage> reply) {
  if (!channel_) {
    return false;
  }
  const bool delivered = channel_->send(std::move(reply));
  // Cleared even when delivery failed. A connection's requests share one channel, so a second
  // answer would be taken for the next request's.
  channel_.reset();
  return delivered;
}

void ReplySender::send_fallback() {
  if (channel_) {
    // An empty fallback is sent as well: it wakes the client thread, which then writes no frame.
    send(std::move(fallback_));
  }
}

} // namespace kestrune::server
