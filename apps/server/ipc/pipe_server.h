// The pipe server's threads: the accept thread, which waits for clients one pipe instance at a
// time and starts a client thread for each, and the client threads, which read one request at
// a time, hand it to the main thread on the main channel and wait for its answer before they
// read the next, so each client is served strictly in order.
//
//   auto [main_tx, main_rx] = base::make_channel<MainMessage>();
//   auto server = start_pipe_server("\\\\.\\pipe\\kestrune", std::move(main_tx));
//   if (!server) return server.error();       // kPipeTakenMessage while another server runs
//   while (auto message = main_rx.recv()) { ...answer each PipeRequest through its reply... }
//
// The main channel is disconnected, and the main loop ends, once the accept thread has stopped
// and every client thread has ended (and every other sender is gone).
#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include "apps/server/ipc/byte_stream.h"
#include "apps/server/ipc/main_message.h"
#include "apps/server/ipc/pipe_transport.h"
#include "kestrune/base/channel.h"

namespace kestrune::server {

// Body of a client thread: serves one connection until the client leaves, sends a bad frame,
// cannot be written to, or the main loop is gone.
void run_client_session(ByteStream& connection, base::Sender<MainMessage> main);

// Body of the accept thread: accepts until the listener fails, starting a detached client
// thread per connection.
void accept_pipe_clients(std::shared_ptr<PipeListener> listener, base::Sender<MainMessage> main);

// The running pipe server, as its starter sees it. Dropping it changes nothing: the threads
// are detached and run on.
class PipeServer {
public:
  explicit PipeServer(std::shared_ptr<PipeListener> listener) : listener_(std::move(listener)) {}

  // Stops accepting new clients (connected ones are served on). Tests use it; the server
  // itself has no request that stops it.
  void stop_accepting() const { listener_->shut_down(); }

private:
  std::shared_ptr<PipeListener> listener_;
};

// Creates the first pipe instance, starts the accept thread with `main`, and logs that the
// pipe is listening. On failure `main` is dropped and the error returned.
std::expected<PipeServer, IoError> start_pipe_server(std::string_view name,
                                                     base::Sender<MainMessage> main);

} // namespace kestrune::server
