#include "apps/server/ipc/pipe_server.h"

#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "apps/server/ipc/frame_codec.h"
#include "apps/server/ipc/internal/pipe_log.h"
#include "kestrune/base/log.h"
#include "kestrune/base/thread_name.h"

namespace kestrune::server {
namespace {

using internal::kPipeLogTarget;

// Starts `body` on a detached thread; false when the system cannot start one.
template <class Body> bool start_detached(Body&& body, std::string& error) {
  try {
    std::thread(std::forward<Body>(body)).detach();
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

} // namespace

void run_client_session(ByteStream& connection, base::Sender<MainMessage> main) {
  auto [reply_tx, reply_rx] = base::make_channel<ReplyChannelValue>();
  while (true) {
    auto request = read_client_frame(connection);
    if (!request) {
      base::log_warn(kPipeLogTarget, "客户端会话读出错", {{"error", to_string(request.error())}});
      break;
    }
    if (!*request) {
      break;
    }
    ClientMessage message = std::move(**request);
    std::optional<ServerMessage> fallback = fallback_reply(message);
    if (!main.send(MainMessage{
            PipeRequest{std::move(message), ReplySender(reply_tx, std::move(fallback))}})) {
      break;
    }
    // Our own sender keeps the channel open, and every request carries a ReplySender that
    // answers at the latest when it is destroyed, so this wait always ends.
    std::optional<ReplyChannelValue> reply = reply_rx.recv();
    if (!reply || !*reply) {
      continue;
    }
    if (!write_server_frame(connection, **reply)) {
      break;
    }
  }
  base::log_debug(kPipeLogTarget, "客户端断开");
}

void accept_pipe_clients(std::shared_ptr<PipeListener> listener, base::Sender<MainMessage> main) {
  while (true) {
    auto connection = listener->accept();
    if (!connection) {
      base::log_error(kPipeLogTarget, "建管道实例失败，停止接受",
                      {{"error", to_string(connection.error())}});
      return;
    }
    std::string error;
    const bool started = start_detached(
        [stream = std::shared_ptr<ByteStream>(std::move(*connection)), main]() mutable {
          base::set_current_thread_name("kestrune-client");
          run_client_session(*stream, std::move(main));
        },
        error);
    if (!started) {
      // Only this client is lost (its connection closed with the failed thread's closure);
      // the server accepts on.
      base::log_warn(kPipeLogTarget, "启动客户端线程失败", {{"error", error}});
    }
  }
}

std::expected<PipeServer, IoError> start_pipe_server(std::string_view name,
                                                     base::Sender<MainMessage> main) {
  auto opened = open_pipe_listener(name);
  if (!opened) {
    return std::unexpected(std::move(opened.error()));
  }
  std::shared_ptr<PipeListener> listener = std::move(*opened);
  std::string error;
  const bool started = start_detached(
      [listener, main = std::move(main)]() mutable {
        base::set_current_thread_name("kestrune-accept");
        accept_pipe_clients(std::move(listener), std::move(main));
      },
      error);
  if (!started) {
    return std::unexpected(IoError{IoErrorKind::Other, error});
  }
  // On Linux the socket that stands in for the pipe is named too: it is what a client opens.
  if (const std::string address = listener->stand_in_address(); !address.empty()) {
    base::log_info(kPipeLogTarget, "命名管道监听中", {{"pipe", name}, {"socket", address}});
  } else {
    base::log_info(kPipeLogTarget, "命名管道监听中", {{"pipe", name}});
  }
  return PipeServer(std::move(listener));
}

} // namespace kestrune::server
