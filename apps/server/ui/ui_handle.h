// UiHandle: how the main thread reaches the user-interface thread — the sending end of its
// command channel, the thread's identifier, and the means to wake it (a posted WM_APP on
// Windows). Copies are more senders on the same channel. UiCandidateSink and UiStatusSink are
// the dispatcher's two sinks over a handle each.
//
//   auto handle = spawn_ui_thread(callback);
//   set_candidate_sink(dispatcher, std::make_unique<UiCandidateSink>(*handle));
#pragma once

#include <cstdint>
#include <memory>

#include "apps/server/ui/sinks.h"
#include "apps/server/ui/ui_command.h"
#include "kestrune/base/channel.h"

namespace kestrune::server {

// Tells the user-interface thread that commands are waiting. Called on the sending thread.
class UiWaker {
public:
  virtual ~UiWaker() = default;
  virtual void wake() const = 0;
};

struct UiHandle {
  base::Sender<UiCommand> commands;
  std::uint32_t thread_id = 0;
  std::shared_ptr<const UiWaker> waker;
};

// Queues the command and wakes the thread; once the thread has ended the command is dropped,
// silently.
void send_ui_command(const UiHandle& handle, UiCommand command);

class UiCandidateSink final : public CandidateSink {
public:
  explicit UiCandidateSink(UiHandle handle) : handle_(std::move(handle)) {}
  void show(Frame frame, ScreenRect caret) override;
  void hide() override;

private:
  UiHandle handle_;
};

class UiStatusSink final : public StatusSink {
public:
  explicit UiStatusSink(UiHandle handle) : handle_(std::move(handle)) {}
  void update(StatusView view) override;
  void hide() override;

private:
  UiHandle handle_;
};

} // namespace kestrune::server
