// The user-interface thread's start-up handshake and command channel, with a thread body of the
// test's own: reports and failures, commands performed in order, the waker, commands after the
// thread has ended.
#include "apps/server/ui/ui_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "apps/server/ui/ui_handle.h"

namespace kestrune::server::ui_thread_test {

using ::testing::ElementsAre;

// Drives the command path from the sinks to the window operations without a real window. A sink
// turns a call into a UiCommand on a channel, the thread body or drain_ui_commands performs it on
// RecordingWindows, and the resulting text comes back to the test over a second channel. The
// start-up and ended-thread tests pass spawn_ui_thread_with a body of their own, while the drain
// tests run on the test's thread so that the batches are fixed. This limit bounds each wait for a
// message, so a lost one fails the test instead of hanging it.
constexpr auto kWait = std::chrono::seconds(10);

// Records every window operation as text and sends it to the test.
class RecordingWindows final : public UiWindows {
public:
  explicit RecordingWindows(base::Sender<std::string> log) : log_(std::move(log)) {}
  void show_candidates(const Frame& frame, const ScreenRect& rect) override {
    // A frame without candidates is logged with an empty text, since items[0] must not be read
    // then. Only the left edge of the rectangle is logged, so tests tell frames apart by giving
    // them different left values.
    const std::string first = frame.candidates.items.empty() ? "" : frame.candidates.items[0].text;
    log_.send("show " + first + " " + std::to_string(rect.left));
  }
  void hide_candidates() override { log_.send("hide"); }
  void update_status(const StatusView& view) override {
    log_.send("status " + std::to_string(view.mode));
  }
  void hide_status_bar() override { log_.send("status hidden"); }

private:
  base::Sender<std::string> log_;
};

class CountingWaker final : public UiWaker {
public:
  void wake() const override { ++wakes; }
  // Mutable because wake is const, and atomic because the waker is shared with the thread body.
  mutable std::atomic<int> wakes{0};
};

Frame frame_of(std::string first) {
  Frame frame;
  frame.candidates.items.push_back(core::CandidateItem{.text = std::move(first)});
  return frame;
}

// Returns fewer lines than asked for when one does not arrive in time, so the caller's ElementsAre
// fails and shows what did come. The limit applies to each line, not to the whole call.
std::vector<std::string> receive(base::Receiver<std::string>& log, std::size_t count) {
  std::vector<std::string> lines;
  while (lines.size() < count) {
    auto line = log.recv_for(kWait);
    if (!line) {
      break;
    }
    lines.push_back(std::move(*line));
  }
  return lines;
}

TEST(UiThreadStart, ReportedIdentifierAndFailures) {
  auto waker = std::make_shared<CountingWaker>();
  auto started = spawn_ui_thread_with(
      [](UiEvent) {},
      [waker](base::Receiver<UiCommand>, UiReportSender report, UiEventCallback) {
        // An arbitrary identifier: finding it in the handle below shows that it came from this
        // report.
        report.send(UiThreadReport{.failed = false, .thread_id = 4242, .waker = waker});
      });
  ASSERT_TRUE(started);
  EXPECT_EQ(started->thread_id, 4242u);
  EXPECT_EQ(started->waker, waker);

  // The candidate window could not be made: the failure mark.
  auto refused = spawn_ui_thread_with(
      [](UiEvent) {}, [](base::Receiver<UiCommand>, UiReportSender report,
                         UiEventCallback) { report.send(UiThreadReport{.failed = true}); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, kEFail);

  // A thread that ends before it reports.
  auto ended = spawn_ui_thread_with(
      [](UiEvent) {}, [](base::Receiver<UiCommand>, UiReportSender, UiEventCallback) {});
  // The body returns at once and its report sender goes with it. The caller gets the same code as
  // for a reported failure.
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().code, kEFail);
}

TEST(UiThreadCommands, PerformedInOrderThroughTheSinks) {
  auto [log_tx, log_rx] = base::make_channel<std::string>();
  auto waker = std::make_shared<CountingWaker>();
  auto [events_tx, events_rx] = base::make_channel<UiEvent>();
  auto started = spawn_ui_thread_with(
      [events = events_tx](UiEvent event) { events.send(std::move(event)); },
      [waker, log = log_tx](base::Receiver<UiCommand> commands, UiReportSender report,
                            UiEventCallback callback) {
        RecordingWindows windows(log);
        report.send(UiThreadReport{.failed = false, .thread_id = 1, .waker = waker});
        // The callback belongs to the thread now.
        callback(UiEvent{UiEvent::ToggleMode{}});
        // Performs each command singly, so unlike the drain no frame is skipped. The loop ends
        // once the last sender is gone, and only then is "ended" logged.
        while (auto command = commands.recv()) {
          perform_ui_command(windows, std::move(*command));
        }
        log.send("ended");
      });
  ASSERT_TRUE(started);
  // Moved into an optional so that the handle can be destroyed in the middle of the test while the
  // sinks live on.
  std::optional<UiHandle> handle = std::move(*started);
  {
    UiCandidateSink candidates(*handle);
    UiStatusSink status(*handle);
    candidates.show(frame_of("你"), ScreenRect{1, 0, 0, 0});
    candidates.show(frame_of("你好"), ScreenRect{2, 0, 0, 0});
    candidates.show(frame_of("泥"), ScreenRect{3, 0, 0, 0});
    candidates.hide();
    // The same frame and place as before the hide: it must be sent again, not taken for already
    // shown.
    candidates.show(frame_of("泥"), ScreenRect{3, 0, 0, 0});
    status.update(StatusView{.mode = 1});
    status.hide();
    handle.reset(); // the last senders go with the sinks
  }
  EXPECT_THAT(receive(log_rx, 8), ElementsAre("show 你 1", "show 你好 2", "show 泥 3", "hide",
                                              "show 泥 3", "status 1", "status hidden", "ended"));
  // One wake for each command: five from the candidate sink and two from the status sink.
  EXPECT_EQ(waker->wakes.load(), 7);
  EXPECT_THAT(events_rx.recv_for(kWait), ::testing::Optional(UiEvent{UiEvent::ToggleMode{}}));
}

TEST(UiThreadCommands, DrainTakesWhatIsQueuedAndTellsWhenNoSenderIsLeft) {
  auto [tx, rx] = base::make_channel<UiCommand>();
  auto [log_tx, log_rx] = base::make_channel<std::string>();
  RecordingWindows windows(log_tx);
  tx.send(hide_candidates_command());
  tx.send(update_status_command(StatusView{}));
  // True means that a sender still exists, not that anything was performed.
  EXPECT_TRUE(drain_ui_commands(rx, windows));
  EXPECT_TRUE(drain_ui_commands(rx, windows)); // an empty channel is harmless
  { auto gone = std::move(tx); }
  EXPECT_FALSE(drain_ui_commands(rx, windows));
  EXPECT_THAT(receive(log_rx, 2), ElementsAre("hide", "status 0"));
}

TEST(UiThreadCommands, DrainSkipsFramesThatALaterCandidateCommandReplaces) {
  auto [tx, rx] = base::make_channel<UiCommand>();
  auto [log_tx, log_rx] = base::make_channel<std::string>();
  RecordingWindows windows(log_tx);
  tx.send(show_candidates_command(frame_of("你"), ScreenRect{2, 0, 0, 0}));
  tx.send(update_status_command(StatusView{.mode = 1}));
  tx.send(show_candidates_command(frame_of("你好"), ScreenRect{3, 0, 0, 0}));
  tx.send(hide_candidates_command());
  tx.send(show_candidates_command(frame_of("泥"), ScreenRect{4, 0, 0, 0}));
  // The command passed in goes ahead of the queue, so the batch is n, 你, status 1, 你好, hide, 泥.
  // Each of the first three frames is replaced by the next candidate command, even across the
  // status between them; status 1, hide and 泥 at 4 remain.
  EXPECT_TRUE(drain_ui_commands(rx, windows, show_candidates_command(frame_of("n"),
                                                                     ScreenRect{1, 0, 0, 0})));
  // The last frame of a batch is always shown, as is everything that is not a frame.
  tx.send(show_candidates_command(frame_of("泥"), ScreenRect{5, 0, 0, 0}));
  // A status update does not replace a frame, so 泥 at 5 is still shown although it is not the last
  // command.
  tx.send(update_status_command(StatusView{.mode = 0}));
  EXPECT_TRUE(drain_ui_commands(rx, windows));
  EXPECT_THAT(receive(log_rx, 5),
              ElementsAre("status 1", "hide", "show 泥 4", "show 泥 5", "status 0"));
}

TEST(UiThreadCommands, CommandsAfterTheThreadEndedAreDropped) {
  auto waker = std::make_shared<CountingWaker>();
  auto [ended_tx, ended_rx] = base::make_channel<bool>();
  auto handle = spawn_ui_thread_with(
      [](UiEvent) {},
      [waker, ended = ended_tx](base::Receiver<UiCommand> commands, UiReportSender report,
                                UiEventCallback) {
        report.send(UiThreadReport{.failed = false, .thread_id = 1, .waker = waker});
        { auto gone = std::move(commands); } // the thread's loop has ended
        // Sent only after the receiver is destroyed. The test waits for it, as otherwise its
        // commands could still find an open channel.
        ended.send(true);
      });
  ASSERT_TRUE(handle);
  ASSERT_TRUE(ended_rx.recv_for(kWait));
  UiCandidateSink sink(*handle);
  sink.show(frame_of("你"), ScreenRect{});
  sink.hide();
  // Sent past the sink to see the channel's own answer, which the sink's calls do not return.
  EXPECT_FALSE(handle->commands.send(hide_candidates_command()));
  EXPECT_EQ(waker->wakes.load(), 0); // dropped, and nobody is woken
}

} // namespace kestrune::server::ui_thread_test
