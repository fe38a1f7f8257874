// MainMessage: what the main thread receives on its one channel: a request of a pipe client,
// with the means to answer it, an event of the status bar, or the request to end the server
// that a signal, a console event or the end of the user's session makes.
//
//   auto [main_tx, main_rx] = base::make_channel<MainMessage>();
//   ...
//   if (auto* request = std::get_if<PipeRequest>(&message->kind)) {
//     request->reply.send(dispatch_client_message(dispatcher, request->message));
//   }
//
// Every request gets exactly one answer. A ReplySender that goes away unanswered (the handler
// failed, or the main loop ended with the request still queued) sends the request's fallback
// reply, so the client thread waiting for it never waits forever.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "apps/server/ipc/client_message.h"
#include "apps/server/ipc/server_message.h"
#include "apps/server/ipc/ui_event.h"
#include "kestrune/base/channel.h"

namespace kestrune::server {

// The answer to one request: a reply frame, or none for requests that get no reply.
using ReplyChannelValue = std::optional<ServerMessage>;

// The safe answer to a request whose handler gave none: an empty reply of the kind the client
// waits for (a key passes through to the application, a commit commits nothing, a poll shows
// the empty frame, a mode query asks for nothing), none for requests without a reply.
std::optional<ServerMessage> fallback_reply(const ClientMessage& request);

// The sending end of one connection's reply channel, bound to one request. Move-only; sends at
// most once.
class ReplySender {
public:
  ReplySender(base::Sender<ReplyChannelValue> channel, std::optional<ServerMessage> fallback);
  ReplySender(ReplySender&& other) noexcept;
  ReplySender& operator=(ReplySender&& other) noexcept;
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender();

  // Answers the request. False when the client thread is gone (the reply is dropped) or the
  // request was answered already.
  bool send(std::optional<ServerMessage> reply);

  bool answered() const { return !channel_.has_value(); }

private:
  void send_fallback();

  std::optional<base::Sender<ReplyChannelValue>> channel_; // none once answered
  std::optional<ServerMessage> fallback_;
};

// A decoded request and the way back to the connection it came from.
struct PipeRequest {
  ClientMessage message;
  ReplySender reply;
};

// Why the server was asked to end from outside its pipe.
enum class ShutdownCause : std::uint8_t {
  Interrupt,    // SIGINT, or Ctrl-C / Ctrl-Break at a console
  Terminate,    // SIGTERM
  ConsoleClose, // the console window was closed
  SessionEnd,   // the user logs off or the system shuts down
};

// "SIGINT", "SIGTERM", "console-close", "session-end": the log's field.
std::string_view shutdown_cause_name(ShutdownCause cause);

// Ends the main loop as if every sender were gone; start-up's end then saves and exits 0.
struct ShutdownRequest {
  ShutdownCause cause = ShutdownCause::Terminate;
};

struct MainMessage {
  std::variant<PipeRequest, UiEvent, ShutdownRequest> kind;
};

} // namespace kestrune::server
