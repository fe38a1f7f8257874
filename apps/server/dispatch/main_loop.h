// The main loop: the pipe server's threads hand requests in on one channel, the status bar
// its events; the main thread answers each request through the dispatcher, handles each event,
// and runs the dispatcher's tick whenever the deadline passes.
//
//   auto [main_tx, main_rx] = base::make_channel<MainMessage>();
//   auto served = serve_pipe(kPipeName, dispatcher, std::move(main_tx), std::move(main_rx));
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>

#include "apps/server/ipc/byte_stream.h"
#include "apps/server/ipc/main_message.h"
#include "kestrune/base/channel.h"

namespace kestrune::server {

struct Dispatcher;

// The pipe's name on Windows; the Linux transport maps it to its socket.
inline constexpr std::string_view kPipeName = "\\\\.\\pipe\\kestrune";

// How long the main loop may wait from now: 20 ms while a re-ranking result is awaited, what
// is left of 80 ms after typing that left re-ranking texts waiting, else 1 s; never past the
// moment the save of what was learned is due (learning_save_due).
std::chrono::steady_clock::duration main_loop_wait(const Dispatcher& dispatcher);

// What the loop does with each request, each status-bar event and at each deadline. The
// server runs the dispatcher's own operations (default_main_loop_handlers); tests may put
// counting or failing ones in their place.
struct MainLoopHandlers {
  std::function<std::optional<ServerMessage>(Dispatcher&, ClientMessage)> request;
  std::function<void(Dispatcher&, const UiEvent&)> ui_event;
  std::function<void(Dispatcher&)> tick;
};

// dispatch_client_message, handle_status_bar_event and dispatcher_tick.
MainLoopHandlers default_main_loop_handlers();

// The main loop on `receiver`, until every sender of the main channel is gone or a
// ShutdownRequest arrives. Each request is answered exactly once: a handler that throws is
// logged and its client gets the request's fallback reply, and the loop goes on.
void run_main_loop(Dispatcher& dispatcher, base::Receiver<MainMessage>& receiver,
                   const MainLoopHandlers& handlers = default_main_loop_handlers());

// Creates the first pipe instance and runs the main loop on the calling thread until every
// sender of the main channel is gone or the server is asked to end. The error is the one that kept
// the first instance from being created (another server holds the pipe).
std::expected<void, IoError> serve_pipe(std::string_view name, Dispatcher& dispatcher,
                                        base::Sender<MainMessage> sender,
                                        base::Receiver<MainMessage> receiver);

} // namespace kestrune::server
