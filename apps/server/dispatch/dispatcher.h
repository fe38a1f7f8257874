// Dispatcher: the server's state on the main thread — the engine, the client sessions, the
// view of the current composition, the main loop's timers, the hot-reload state and the sinks
// of the candidate window and the status bar. The main loop hands it every request, in
// arrival order, through dispatch_client_message; nothing else touches it.
//
//   Dispatcher dispatcher = new_dispatcher(std::move(engine), candidate_style_from_config(config));
//   std::optional<ServerMessage> reply = dispatch_client_message(dispatcher, std::move(message));
//
// The operations on a Dispatcher live beside it: key handling (key_handling.h), the candidate
// view and frames (composed_view.h), the tick, model loading and hot reload (tick.h), and the
// status bar (status_bar.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include "apps/server/dispatch/composed_view.h"
#include "apps/server/dispatch/model_loader.h"
#include "apps/server/dispatch/reload_state.h"
#include "apps/server/ipc/client_message.h"
#include "apps/server/ipc/frame.h"
#include "apps/server/ipc/server_message.h"
#include "apps/server/ipc/session_id.h"
#include "apps/server/ui/candidate_style.h"
#include "apps/server/ui/sinks.h"
#include "kestrune/base/clock.h"
#include "kestrune/core/engine/engine.h"

namespace kestrune::server {

struct SessionRecord {
  std::optional<std::string> app; // the application name given by OpenSession
  bool is_private = false;        // the session's field is private (a password box)

  friend bool operator==(const SessionRecord&, const SessionRecord&) = default;
};

// A translation of selected text: none, sent to the cloud, or its text.
struct SelectionPending {
  friend bool operator==(const SelectionPending&, const SelectionPending&) = default;
};
struct SelectionReady {
  std::string text;
  friend bool operator==(const SelectionReady&, const SelectionReady&) = default;
};
using SelectionTranslation = std::variant<std::monostate, SelectionPending, SelectionReady>;

using MonotonicTime = std::chrono::steady_clock::time_point;

struct Dispatcher {
  core::Engine engine;
  std::optional<SessionId> current_session;
  std::unordered_map<SessionId, SessionRecord> sessions;
  std::optional<std::uint64_t> pending_selection;
  std::uint64_t selection_counter = 0;
  SelectionTranslation selection_translation;
  ComposedView composed;
  std::uint64_t highlight = 0; // merged index over all pages
  bool highlight_moved = false;
  std::optional<std::string> cloud_sentence;
  std::optional<std::string> notice;
  std::optional<ScreenRect> caret;
  std::optional<std::pair<Frame, ScreenRect>> shown_view;
  CandidateStyle style;
  std::uint8_t status_mode = 2; // 0 Chinese, 1 English, 2 another input method (bar hidden)
  std::optional<bool> mode_sync;
  std::unique_ptr<CandidateSink> candidate_sink = std::make_unique<NoopCandidateSink>();
  std::unique_ptr<StatusSink> status_sink = std::make_unique<NoopStatusSink>();
  MonotonicTime last_save;
  // The first and the latest request since the last save that may have learned something;
  // the tick saves once requests pause, so that a crash loses only the last few seconds.
  std::optional<MonotonicTime> unsaved_since;
  MonotonicTime unsaved_latest;
  std::optional<MonotonicTime> typing_since;
  std::optional<MonotonicTime> rescore_wait_since;
  std::optional<ModelLoaderReceiver> model_loader;
  std::optional<std::filesystem::path> model_dir;
  bool model_enabled = true;
  std::optional<ReloadState> reload;
  // Times the save, the timers and hot reload; it must outlive the dispatcher.
  const base::Clock* clock = &base::default_clock();

  MonotonicTime now() const { return clock->monotonic(); }
  // Something is being composed: the engine's composition text is not empty.
  bool composing() const;
};

// The page size is raised to 1 when it is 0; `last_save` is the clock's now.
Dispatcher new_dispatcher(core::Engine engine, CandidateStyle style,
                          const base::Clock& clock = base::default_clock());

void set_candidate_sink(Dispatcher& dispatcher, std::unique_ptr<CandidateSink> sink);
void set_status_sink(Dispatcher& dispatcher, std::unique_ptr<StatusSink> sink);

// One request: engine calls and state changes, then the reply, or none for the request kinds
// that get no reply. Ends with the periodic save of the learning data.
std::optional<ServerMessage> dispatch_client_message(Dispatcher& dispatcher, ClientMessage message);

// Saves the learning data now: `last_save` is now and nothing is left unsaved.
void save_learning(Dispatcher& dispatcher);

// When the tick is to save what was learned: 2 s after the latest request that may learn, or 5 s
// after the first such request when they keep coming; none while nothing is unsaved. The main
// loop wakes for it, so the save does not wait for the next once-a-second tick.
std::optional<MonotonicTime> learning_save_due(const Dispatcher& dispatcher);

// At a tick: saves what was learned once learning_save_due has come.
void save_settled_learning(Dispatcher& dispatcher);

} // namespace kestrune::server
