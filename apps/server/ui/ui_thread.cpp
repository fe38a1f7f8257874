#include "apps/server/ui/ui_thread.h"

#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "kestrune/base/thread_name.h"

namespace kestrune::server {

std::expected<UiHandle, WindowsError> spawn_ui_thread(UiEventCallback callback) {
  return spawn_ui_thread_with(std::move(callback), ui_thread_main);
}

std::expected<UiHandle, WindowsError> spawn_ui_thread_with(UiEventCallback callback,
                                                           UiThreadBody body) {
  auto [command_tx, command_rx] = base::make_channel<UiCommand>();
  auto [report_tx, report_rx] = base::make_channel<UiThreadReport>();
  try {
    std::thread thread([body = std::move(body), commands = std::move(command_rx),
                        report = std::move(report_tx), callback = std::move(callback)]() mutable {
      base::set_current_thread_name(kUiThreadName);
      body(std::move(commands), std::move(report), std::move(callback));
    });
    // Nobody joins it: it lives as long as its message loop.
    thread.detach();
  } catch (const std::system_error&) {
    return std::unexpected(e_fail());
  }
  // Blocks until the windows exist; a thread that ends without a report closes the channel.
  std::optional<UiThreadReport> report = report_rx.recv();
  if (!report || report->failed) {
    return std::unexpected(e_fail());
  }
  return UiHandle{std::move(command_tx), report->thread_id, std::move(report->waker)};
}

bool drain_ui_commands(base::Receiver<UiCommand>& commands, UiWindows& windows,
                       std::optional<UiCommand> first) {
  std::vector<UiCommand> batch;
  if (first) {
    batch.push_back(std::move(*first));
  }
  bool senders_left = true;
  while (true) {
    auto command = commands.try_recv();
    if (!command) {
      senders_left = command.error() != base::RecvError::Disconnected;
      break;
    }
    batch.push_back(std::move(*command));
  }
  // Keys can come faster than the window paints; a frame that a later candidate command of the
  // same batch replaces would only be painted over, so it is skipped. That lets the thread catch
  // up, and the frames queued behind it do not pile up in memory.
  std::size_t last_candidate_command = batch.size();
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (std::holds_alternative<UiCommand::ShowCandidates>(batch[i].kind) ||
        std::holds_alternative<UiCommand::HideCandidates>(batch[i].kind)) {
      last_candidate_command = i;
    }
  }
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const bool replaced = i < last_candidate_command && last_candidate_command < batch.size() &&
                          std::holds_alternative<UiCommand::ShowCandidates>(batch[i].kind);
    if (!replaced) {
      perform_ui_command(windows, std::move(batch[i]));
    }
  }
  return senders_left;
}

} // namespace kestrune::server
