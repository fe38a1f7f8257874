#include "apps/server/dispatch/main_loop.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <variant>

#include "apps/server/dispatch/dispatcher.h"
#include "apps/server/dispatch/status_bar.h"
#include "apps/server/dispatch/tick.h"
#include "apps/server/ipc/pipe_server.h"
#include "kestrune/base/log.h"

namespace kestrune::server {

namespace {

constexpr const char* kTarget = "kestrune_windows_server::dispatch::message";

constexpr auto kRescoreWaitPoll = std::chrono::milliseconds(20);
constexpr auto kTypingPause = std::chrono::milliseconds(80);
constexpr auto kIdleWait = std::chrono::seconds(1);

// Runs one step of the loop; a step that throws is logged and the loop goes on.
template <class Step> void run_guarded(std::string_view what, Step&& step) {
  try {
    step();
  } catch (const std::exception& error) {
    base::log_error(kTarget, "主循环处理出错", {{"step", what}, {"error", error.what()}});
  } catch (...) {
    base::log_error(kTarget, "主循环处理出错", {{"step", what}, {"error", "unknown exception"}});
  }
}

void handle_message(Dispatcher& dispatcher, MainMessage message, const MainLoopHandlers& handlers) {
  if (auto* event = std::get_if<UiEvent>(&message.kind)) {
    run_guarded("ui_event", [&] { handlers.ui_event(dispatcher, *event); });
    return;
  }
  auto& request = std::get<PipeRequest>(message.kind);
  // When the handler throws, `request.reply` goes unanswered and sends the fallback reply as
  // it is destroyed, so the client is never left waiting.
  run_guarded("request", [&] {
    request.reply.send(handlers.request(dispatcher, std::move(request.message)));
  });
}

} // namespace

std::chrono::steady_clock::duration main_loop_wait(const Dispatcher& dispatcher) {
  using Duration = std::chrono::steady_clock::duration;
  const MonotonicTime now = dispatcher.now();
  Duration wait = kIdleWait;
  if (dispatcher.rescore_wait_since) {
    wait = kRescoreWaitPoll;
  } else if (dispatcher.typing_since) {
    wait = std::max<Duration>(kTypingPause - (now - *dispatcher.typing_since), Duration{0});
  }
  // The save of what was learned is due between two ticks as often as not.
  if (const auto due = learning_save_due(dispatcher)) {
    wait = std::min(wait, std::max<Duration>(*due - now, Duration{0}));
  }
  return wait;
}

MainLoopHandlers default_main_loop_handlers() {
  return MainLoopHandlers{
      .request = dispatch_client_message,
      .ui_event = handle_status_bar_event,
      .tick = dispatcher_tick,
  };
}

void run_main_loop(Dispatcher& dispatcher, base::Receiver<MainMessage>& receiver,
                   const MainLoopHandlers& handlers) {
  MonotonicTime deadline = dispatcher.now() + main_loop_wait(dispatcher);
  for (;;) {
    const MonotonicTime now = dispatcher.now();
    if (now >= deadline) {
      run_guarded("tick", [&] { handlers.tick(dispatcher); });
      deadline = dispatcher.now() + main_loop_wait(dispatcher);
      continue;
    }
    // The dispatcher's clock says how long is left; the wait itself is a real one.
    auto received = receiver.recv_for(deadline - now);
    if (!received) {
      if (received.error() == base::RecvError::Disconnected) {
        return;
      }
      continue; // the deadline has passed: the next round ticks
    }
    if (const auto* shutdown = std::get_if<ShutdownRequest>(&received->kind)) {
      // Requests still queued behind it get their fallback replies as the channel goes.
      base::log_info(kTarget, "收到结束请求，保存学习数据后退出",
                     {{"cause", shutdown_cause_name(shutdown->cause)}});
      return;
    }
    handle_message(dispatcher, std::move(*received), handlers);
    // A message brings the deadline forward, never back, so ticks keep their pace.
    deadline = std::min(deadline, dispatcher.now() + main_loop_wait(dispatcher));
  }
}

std::expected<void, IoError> serve_pipe(std::string_view name, Dispatcher& dispatcher,
                                        base::Sender<MainMessage> sender,
                                        base::Receiver<MainMessage> receiver) {
  auto server = start_pipe_server(name, std::move(sender));
  if (!server) {
    return std::unexpected(std::move(server.error()));
  }
  run_main_loop(dispatcher, receiver);
  return {};
}

} // namespace kestrune::server
