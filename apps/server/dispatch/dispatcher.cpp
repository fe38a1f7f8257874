/*
 * Routes one client request at a time to its handler, chosen by the type held in the message, and
 * returns the handler's reply or none. The handlers share one engine with one composition, so most
 * of them compare the request's session with the current one first; only a key makes another
 * session current. A key or a poll then takes in cloud results, builds the frame and pushes it to
 * the candidate window, in that order, so that reply and window show the same state. Requests that
 * may learn leave two time stamps from which the save after a pause is computed, and a coarser
 * periodic check follows every request.
 */
#include "apps/server/dispatch/dispatcher.h"

#include <algorithm>
#include <chrono>
#include <type_traits>
#include <variant>

#include "apps/server/dispatch/key_handling.h"
#include "apps/server/dispatch/status_bar.h"
#include "apps/server/dispatch/tick.h"
#include "kestrune/base/log.h"
#include "kestrune/base/text.h"
#include "kestrune/core/engine/candidate_query.h"
#include "kestrune/core/engine/usage.h"

namespace kestrune::server {
namespace {

constexpr std::string_view kTarget = "kestrune_windows_server::dispatch::message";
constexpr std::chrono::seconds kSaveInterval{60};
constexpr std::chrono::seconds kSavePause{2};
// Bounds the wait for a pause: with a request every second the pause would never come, so the
// first unsaved request sets this limit.
constexpr std::chrono::seconds kSaveAtMostAfter{5};

base::LogField session_field(SessionId session) {
  return {"session", to_debug_string(session)};
}

// An optional text as a log field: the text, or a bare none.
base::LogField optional_text_field(std::string_view name, const std::optional<std::string>& text) {
  if (text) {
    return {name, *text};
  }
  base::LogField field{name, "none"};
  // Without quotes a missing text can be told from a text that reads none.
  field.quoted = false;
  return field;
}

// False for every session while none is current, because an empty optional equals no session id.
bool is_current(const Dispatcher& dispatcher, SessionId session) {
  return dispatcher.current_session == session;
}

// Keys, commits and selections may commit, learn or forget; the tick saves after them.
void note_unsaved_learning(Dispatcher& dispatcher) {
  const MonotonicTime now = dispatcher.now();
  // The first stamp stays until a save clears it, while the latest moves with each call;
  // learning_save_due needs both.
  if (!dispatcher.unsaved_since) {
    dispatcher.unsaved_since = now;
  }
  dispatcher.unsaved_latest = now;
}

// The request type alone decides, at compile time, so a key that only moves the highlight counts
// too. Poll is left out because on_poll notes its learned glosses itself.
template <class Request> constexpr bool may_learn() {
  return std::is_same_v<Request, request::Key> || std::is_same_v<Request, request::Commit> ||
         std::is_same_v<Request, request::Selection>;
}

// The engine holds one composition; a key of another session ends it before that session
// takes over with its own application name and private flag.
void make_current(Dispatcher& dispatcher, SessionId session) {
  if (is_current(dispatcher, session)) {
    return;
  }
  // Ended before the application name and the private flag change, so the old composition closes
  // under the settings it was typed with.
  end_composition(dispatcher);
  dispatcher.current_session = session;
  const auto record = dispatcher.sessions.find(session);
  // A key may come from a session that has no record. It is served without an application name and
  // as not private, which also clears what the previous session had set in the engine.
  const bool has_record = record != dispatcher.sessions.end();
  if (has_record && record->second.app) {
    dispatcher.engine.set_app_name(*record->second.app);
  } else {
    dispatcher.engine.app_name = std::nullopt;
  }
  dispatcher.engine.set_private_mode(has_record && record->second.is_private);
}

void on_open_session(Dispatcher& dispatcher, const request::OpenSession& open) {
  const std::string session = to_debug_string(open.session);
  base::log_debug(
      kTarget, "会话打开",
      {{"session", session}, optional_text_field("app", open.app), {"protocol", open.protocol}});
  if (open.protocol != kProtocolVersion) {
    base::log_warn(kTarget, "DLL 与 Server 的协议版本不同（应用还没重启、用着旧 DLL？），照常服务",
                   {{"session", session},
                    optional_text_field("app", open.app),
                    {"dll", open.protocol},
                    {"server", kProtocolVersion}});
  }
  // Opening the current session again ends its composition and leaves no session current, so that
  // its next key goes through all of make_current and takes the application name from the new
  // record.
  if (is_current(dispatcher, open.session)) {
    end_composition(dispatcher);
    dispatcher.current_session = std::nullopt;
  }
  dispatcher.sessions.insert_or_assign(open.session,
                                       SessionRecord{.app = open.app, .is_private = false});
}

ServerMessage on_key(Dispatcher& dispatcher, const request::Key& key) {
  make_current(dispatcher, key.session);
  // A notice lasts until the next key. It is cleared before the key is handled, since the handling
  // may set a new one for this very frame.
  dispatcher.notice = std::nullopt;
  // A translation of selected text gets the key first. When it answers, the key never reaches the
  // composition, and no frame is built here.
  if (auto reply = selection_translation_key_step(dispatcher, key.session, key.event)) {
    return std::move(*reply);
  }

  // Stays Consumed for a handled and for a navigated step. Only the handled one refreshes the
  // view; a navigated step changed at most the highlight, and the candidates of the last query
  // still hold.
  KeyOutcome outcome = KeyOutcome::Consumed;
  std::optional<std::string> commit;
  KeyStep step = handle_key_event(dispatcher, key.event);
  if (auto* handled = std::get_if<KeyHandled>(&step)) {
    refresh_after_handled_key(dispatcher, *handled);
    commit = std::move(handled->commit);
  } else if (std::holds_alternative<KeyPassthrough>(step)) {
    outcome = KeyOutcome::Passthrough;
  }

  take_cloud_results(dispatcher);
  Frame frame = build_frame(dispatcher);
  push_candidate_view(dispatcher, frame);
  return ServerMessage{ServerMessage::KeyResult{.session = key.session,
                                                .outcome = outcome,
                                                .commit = std::move(commit),
                                                .frame = std::move(frame)}};
}

ServerMessage on_commit(Dispatcher& dispatcher, const request::Commit& commit) {
  std::optional<std::string> text;
  // Only the session that owns the composition gets its letters back; a commit from another
  // session ends the composition as well, but its reply carries no text.
  if (is_current(dispatcher, commit.session) && dispatcher.composing()) {
    // Taken before end_composition, while the letters are still there. An empty result becomes no
    // text, so a text in the reply is never empty.
    if (std::string raw = dispatcher.engine.commit_raw_text(); !raw.empty()) {
      text = std::move(raw);
    }
  }
  // The focus left: whichever session says so, no composition outlives it.
  end_composition(dispatcher);
  // Debug only: the text is what the user typed.
  base::log_debug(kTarget, "焦点离开，结束组句",
                  {session_field(commit.session), optional_text_field("text", text)});
  return ServerMessage{
      ServerMessage::Committed{.session = commit.session, .text = std::move(text)}};
}

ServerMessage on_poll(Dispatcher& dispatcher, const request::Poll& poll) {
  // Runs for a poll of any session, so the timers do not depend on which session is current.
  dispatcher_tick(dispatcher);
  // Glosses are learned here without a key, commit or selection, so the unsaved stamps must be set
  // by hand for the tick to save them.
  if (const std::uint64_t learned = core::take_fallback_glosses(dispatcher.engine); learned > 0) {
    base::log_info(kTarget, "释义兜底写入个人释义表", {{"learned", learned}});
    note_unsaved_learning(dispatcher);
  }
  // Another session gets an empty frame and the candidate window is left alone, so its poll cannot
  // disturb what the current session shows.
  if (!is_current(dispatcher, poll.session)) {
    return ServerMessage{ServerMessage::Update{.session = poll.session, .frame = Frame{}}};
  }
  take_cloud_results(dispatcher);
  Frame frame = build_frame(dispatcher);
  push_candidate_view(dispatcher, frame);
  return ServerMessage{ServerMessage::Update{.session = poll.session, .frame = std::move(frame)}};
}

void on_surrounding(Dispatcher& dispatcher, request::Surrounding surrounding) {
  base::log_trace(
      kTarget, "收到光标前文",
      {session_field(surrounding.session), {"chars", base::count_code_points(surrounding.text)}});
  if (!is_current(dispatcher, surrounding.session) || !dispatcher.composing()) {
    return;
  }
  std::optional<std::string> text;
  // An empty text goes to the engine as none, so that a single form stands for no context.
  if (!surrounding.text.empty()) {
    text = std::move(surrounding.text);
  }
  dispatcher.engine.set_surrounding_text(std::move(text));
  // A raw text view has no candidates to rank again, so the new context needs no query.
  if (!std::holds_alternative<ComposedCandidates>(dispatcher.composed)) {
    return;
  }
  // Only queues re-ranking for the new context; the shown candidates stay until its
  // scores arrive.
  (void)core::query_snapshot(dispatcher.engine);
  restart_typing_timer(dispatcher);
}

void on_privacy(Dispatcher& dispatcher, const request::Privacy& privacy) {
  base::log_debug(kTarget, "输入框私密状态",
                  {session_field(privacy.session), {"private", privacy.is_private}});
  // A field may report itself private before its session opened; the flag is kept so that it
  // still holds when the session becomes current again later.
  auto [record, inserted] = dispatcher.sessions.try_emplace(
      privacy.session, SessionRecord{.is_private = privacy.is_private});
  // try_emplace leaves an existing record as it is, so the application name survives and only the
  // flag is written.
  if (!inserted) {
    record->second.is_private = privacy.is_private;
  }
  // For a session that is not current only the record changes; make_current hands the flag to the
  // engine later.
  if (is_current(dispatcher, privacy.session)) {
    dispatcher.engine.set_private_mode(privacy.is_private);
  }
}

void on_position_candidates(Dispatcher& dispatcher, const request::PositionCandidates& position) {
  if (!is_current(dispatcher, position.session)) {
    return;
  }
  // In place before the push, which gets the rectangle through the dispatcher and not as an
  // argument.
  dispatcher.caret = position.rect;
  const Frame frame = build_frame(dispatcher);
  push_candidate_view(dispatcher, frame);
}

void on_hide_candidates(Dispatcher& dispatcher, const request::HideCandidates& hide) {
  if (!is_current(dispatcher, hide.session)) {
    return;
  }
  // Hiding the window also gives up a translation of selected text, whether it is still awaited or
  // already shown.
  if (!std::holds_alternative<std::monostate>(dispatcher.selection_translation)) {
    dispatcher.selection_translation = std::monostate{};
    if (dispatcher.engine.prediction_enabled()) {
      // A translation still on its way is dropped on arrival.
      ++dispatcher.engine.generation;
    }
  }
  dispatcher.caret = std::nullopt;
  // With no view remembered as shown, the next push counts as a change, so even an identical frame
  // brings the window back.
  dispatcher.shown_view = std::nullopt;
  dispatcher.candidate_sink->hide();
}

void on_mode_changed(Dispatcher& dispatcher, const request::ModeChanged& changed) {
  base::log_debug(kTarget, "中英模式",
                  {session_field(changed.session), {"english", changed.english}});
  // Taken from whichever session reports it, current or not: one mode is kept for the status bar.
  dispatcher.status_mode = changed.english ? 1 : 0;
  push_status_view(dispatcher);
}

ServerMessage on_sync_mode(Dispatcher& dispatcher, const request::SyncMode& sync) {
  ServerMessage reply{
      ServerMessage::ModeSync{.session = sync.session, .english = dispatcher.mode_sync}};
  // A pending mode is handed out once, to the first session that asks; later requests get none
  // until it is set again.
  dispatcher.mode_sync = std::nullopt;
  return reply;
}

void on_ime_switched(Dispatcher& dispatcher, const request::ImeSwitched& switched) {
  base::log_debug(kTarget, "切成了别的输入法", {session_field(switched.session)});
  // The composition stays in the engine: switching back continues it.
  dispatcher.status_mode = 2;
  push_status_view(dispatcher);
}

void on_close_session(Dispatcher& dispatcher, const request::CloseSession& close) {
  // Erasing an unknown session does nothing, so a close without an open is harmless here.
  dispatcher.sessions.erase(close.session);
  if (is_current(dispatcher, close.session)) {
    end_composition(dispatcher);
    dispatcher.current_session = std::nullopt;
  }
  // Any closing session saves at once, current or not, without waiting for the pause or the
  // periodic save.
  save_learning(dispatcher);
  base::log_debug(kTarget, "会话关闭", {session_field(close.session)});
}

// Whole seconds count, so that exactly 60.0 s is due.
void save_when_due(Dispatcher& dispatcher) {
  const MonotonicTime now = dispatcher.now();
  // The cast cuts off fractions: 59.9 s counts as 59 and waits. Each save, whatever triggered it,
  // sets last_save and so starts the interval anew.
  if (std::chrono::duration_cast<std::chrono::seconds>(now - dispatcher.last_save) >=
      kSaveInterval) {
    save_learning(dispatcher);
  }
}

} // namespace

bool Dispatcher::composing() const {
  // Asks the engine and not the composed view, which is rebuilt only by a refresh and may lag
  // behind while a key is being handled.
  return !engine.composition.text().empty();
}

Dispatcher new_dispatcher(core::Engine engine, CandidateStyle style, const base::Clock& clock) {
  // The page arithmetic of the key handling divides by the page size, so 0 must not get in.
  if (style.page_size == 0) {
    style.page_size = 1;
  }
  Dispatcher dispatcher{.engine = std::move(engine), .style = std::move(style), .clock = &clock};
  // A default time point is the clock's epoch, which could make the periodic save due at the first
  // request.
  dispatcher.last_save = dispatcher.now();
  return dispatcher;
}

void save_learning(Dispatcher& dispatcher) {
  dispatcher.engine.save_learning_data();
  dispatcher.last_save = dispatcher.now();
  // Clearing the first stamp is enough to mark everything as saved: the latest one is read only
  // while the first is set.
  dispatcher.unsaved_since.reset();
}

std::optional<MonotonicTime> learning_save_due(const Dispatcher& dispatcher) {
  if (!dispatcher.unsaved_since) {
    return std::nullopt;
  }
  // With requests at 0 s and 1 s the save is due at min(1 + 2, 0 + 5) = 3 s. If they go on until 4
  // s, it is due at min(4 + 2, 0 + 5) = 5 s.
  return std::min(dispatcher.unsaved_latest + kSavePause,
                  *dispatcher.unsaved_since + kSaveAtMostAfter);
}

void save_settled_learning(Dispatcher& dispatcher) {
  if (const auto due = learning_save_due(dispatcher); due && dispatcher.now() >= *due) {
    save_learning(dispatcher);
  }
}

void set_candidate_sink(Dispatcher& dispatcher, std::unique_ptr<CandidateSink> sink) {
  // A null sink becomes one that does nothing, so the handlers can call the sink without a check.
  dispatcher.candidate_sink = sink ? std::move(sink) : std::make_unique<NoopCandidateSink>();
}

void set_status_sink(Dispatcher& dispatcher, std::unique_ptr<StatusSink> sink) {
  dispatcher.status_sink = sink ? std::move(sink) : std::make_unique<NoopStatusSink>();
}

std::optional<ServerMessage> dispatch_client_message(Dispatcher& dispatcher,
                                                     ClientMessage message) {
  std::optional<ServerMessage> reply = std::visit(
      [&dispatcher](auto&& request) -> std::optional<ServerMessage> {
        using Request = std::decay_t<decltype(request)>;
        if constexpr (may_learn<Request>()) {
          note_unsaved_learning(dispatcher);
        }
        if constexpr (std::is_same_v<Request, request::OpenSession>) {
          on_open_session(dispatcher, request);
        } else if constexpr (std::is_same_v<Request, request::Key>) {
          return on_key(dispatcher, request);
        } else if constexpr (std::is_same_v<Request, request::Commit>) {
          return on_commit(dispatcher, request);
        } else if constexpr (std::is_same_v<Request, request::Poll>) {
          return on_poll(dispatcher, request);
        } else if constexpr (std::is_same_v<Request, request::Surrounding>) {
          // A named parameter is an lvalue even when the message was moved in, so the text needs
          // this explicit move to avoid a copy.
          on_surrounding(dispatcher, std::move(request));
        } else if constexpr (std::is_same_v<Request, request::Privacy>) {
          on_privacy(dispatcher, request);
        } else if constexpr (std::is_same_v<Request, request::Selection>) {
          return handle_selection_request(dispatcher, request);
        } else if constexpr (std::is_same_v<Request, request::PositionCandidates>) {
          on_position_candidates(dispatcher, request);
        } else if constexpr (std::is_same_v<Request, request::HideCandidates>) {
          on_hide_candidates(dispatcher, request);
        } else if constexpr (std::is_same_v<Request, request::ModeChanged>) {
          on_mode_changed(dispatcher, request);
        } else if constexpr (std::is_same_v<Request, request::SyncMode>) {
          return on_sync_mode(dispatcher, request);
        } else if constexpr (std::is_same_v<Request, request::ImeSwitched>) {
          on_ime_switched(dispatcher, request);
        } else {
          // A request type added to the message without a branch above fails to compile here
          // instead of being dropped silently.
          static_assert(std::is_same_v<Request, request::CloseSession>);
          on_close_session(dispatcher, request);
        }
        // Reached by the branches that return nothing: their requests get no reply.
        return std::nullopt;
      },
      std::move(message.kind));
  // After the handler, so that a save due now includes what this request taught.
  save_when_due(dispatcher);
  return reply;
}

} // namespace kestrune::server
