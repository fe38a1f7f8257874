/*
 * Does the main thread's periodic work, carrying it from tick to tick in the dispatcher's state
 * instead of waiting. Re-ranking uses two timers: typing_since runs until the pause is long
 * enough, then hands over to rescore_wait_since, which runs until scores arrive or the wait is
 * given up. Model loading is polled through a receiver that exists only while a load is under way.
 * Hot reload compares the file's time with the stored one, and then compares single settings with
 * the copies in ReloadState to decide which expensive parts to redo.
 */
#include "apps/server/dispatch/tick.h"

#include <chrono>
#include <memory>
#include <system_error>
#include <utility>
#include <variant>

#include "apps/server/cloud/cloud_settings.h"
#include "apps/server/dispatch/composed_view.h"
#include "apps/server/dispatch/dispatcher.h"
#include "apps/server/dispatch/status_bar.h"
#include "apps/server/startup/log_filter.h"
#include "apps/server/startup/log_output.h"
#include "apps/server/startup/version.h"
#include "apps/server/ui/candidate_style.h"
#include "kestrune/base/env.h"
#include "kestrune/base/log.h"
#include "kestrune/base/path.h"
#include "kestrune/core/engine/candidate_pager.h"
#include "kestrune/core/engine/candidate_query.h"
#include "kestrune/core/engine/usage.h"
#include "kestrune/learning/input_log.h"
#include "kestrune/platform/extra_dictionaries.h"

namespace kestrune::server {

namespace {

constexpr const char* kRescoreTarget = "kestrune_windows_server::dispatch::rescore";
constexpr const char* kReloadTarget = "kestrune_windows_server::dispatch::reload";

// These limits are checked only on ticks, so the real delay runs on to the first tick at or after
// the limit.
constexpr auto kTypingPause = std::chrono::milliseconds(80);
constexpr auto kRescoreGiveUp = std::chrono::seconds(2);
constexpr auto kConfigCheckInterval = std::chrono::seconds(1);

// The error_code overload reports failure without throwing. Two empty results compare equal, so a
// file that stays unreadable causes no repeated reloads, while one that disappears or comes back
// counts as changed.
std::optional<std::filesystem::file_time_type>
modification_time(const std::filesystem::path& path) {
  std::error_code error;
  auto time = std::filesystem::last_write_time(path, error);
  if (error) {
    return std::nullopt;
  }
  return time;
}

// A prefix letter outside ASCII cannot be a prefix key; the engine then keeps its defaults.
char prefix_key(char32_t c) {
  return c < 0x80 ? static_cast<char>(c) : '\0';
}

// Shows the re-ranked order in place of the current one, keeping the cloud words and the
// highlight.
void show_rescored_candidates(Dispatcher& dispatcher) {
  // There may be no composed candidates on screen by the time the scores arrive; then there is
  // nothing to reorder.
  auto* view = std::get_if<ComposedCandidates>(&dispatcher.composed);
  if (view == nullptr) {
    return;
  }
  auto result = core::query_snapshot(dispatcher.engine);
  if (!result) {
    return;
  }
  core::CandidatePager pager(result->candidates, dispatcher.style.page_size,
                             dispatcher.style.cloud_cap);
  // The cloud words are in the old pager only, so they must be merged before that pager is
  // replaced.
  if (!view->pager.cloud().empty()) {
    pager.merge_cloud_candidates(view->pager.cloud());
  }
  view->pager = std::move(pager);
  // From here on the pager supplies the candidates; the query is stored with its list emptied.
  result->candidates.clear();
  view->query = std::move(*result);
  push_candidate_view(dispatcher, build_frame(dispatcher));
}

void drive_rescoring(Dispatcher& dispatcher) {
  core::Engine& engine = dispatcher.engine;
  // With an edit at 0 ms, a tick at 50 ms does nothing and one at 100 ms sends the request. The
  // wait then starts at 100 ms and is given up on the first tick after 2100 ms.
  if (dispatcher.typing_since && dispatcher.now() - *dispatcher.typing_since >= kTypingPause) {
    if (engine.request_rescoring()) {
      dispatcher.typing_since.reset();
      dispatcher.rescore_wait_since = dispatcher.now();
    } else {
      // A refused request clears the typing timer too, otherwise it would be repeated on each
      // following tick.
      stop_rescore_timers(dispatcher);
    }
  }
  if (!dispatcher.rescore_wait_since) {
    return;
  }
  // Polled before the time limit is tested, so scores that are ready on a late tick are still
  // used.
  if (engine.poll_rescoring()) {
    stop_rescore_timers(dispatcher);
    // Scores that come after the user moved the highlight wait for the next query.
    if (dispatcher.highlight < dispatcher.style.page_size && !dispatcher.highlight_moved) {
      show_rescored_candidates(dispatcher);
      // The new query may leave further texts waiting for scores, in which case another round
      // begins; otherwise this stops the timers.
      restart_typing_timer(dispatcher);
    }
  } else if (dispatcher.now() - *dispatcher.rescore_wait_since > kRescoreGiveUp) {
    base::log_debug(kRescoreTarget, "等本地整句模型超时，本轮不重排");
    stop_rescore_timers(dispatcher);
  }
}

// The user expects nothing more to be written once the log is off: it closes at once, and
// opens again (with a session line of its own) when switched back on.
void switch_input_log(Dispatcher& dispatcher, bool on) {
  // Needs dispatcher.reload to be set, which holds because the only path here is a hot reload.
  core::Engine& engine = dispatcher.engine;
  const ReloadState& reload = *dispatcher.reload;
  if (!on) {
    engine.set_input_log(nullptr);
    base::log_info(kReloadTarget, "输入日志已关闭（[general] input_log = false）");
    return;
  }
  if (!reload.input_log_file) {
    return; // without a user folder there is no log, as at the start
  }
  base::log_info(kReloadTarget, "输入日志重新打开",
                 {{"path", base::path_to_utf8(*reload.input_log_file)}});
  engine.set_input_log(std::make_unique<learning::InputLog>(
      learning::open_input_log(*reload.input_log_file, engine.clock())));
  // Must follow set_input_log, so that the session line goes to the log just opened.
  core::log_session_event(engine, kProgramVersion, kProgramPlatform);
}

void apply_reloaded_config(Dispatcher& dispatcher, const platform::Config& config) {
  core::Engine& engine = dispatcher.engine;
  // Built first so that an unknown scheme warns once; the scheme index comes from it.
  CandidateStyle style = candidate_style_from_config(config);

  // The settings down to the status bar are applied on every reload; the later ones only when they
  // differ from the values in force, because they load files or replace running parts.
  engine.set_fuzzy_rules(config.fuzzy);
  engine.set_shuangpin_scheme(style.scheme);
  engine.set_prefix_keys(prefix_key(config.shortcut.mode_keys.expression),
                         prefix_key(config.shortcut.mode_keys.question));
  // The style is replaced as a whole, so a bar change that never reached the file is lost here.
  // The scheme had to be read from it before this move.
  dispatcher.style = std::move(style);
  push_status_view(dispatcher);

  // The comparison is with the stored flag, not with whether a scorer is installed. A model that
  // failed to load is therefore not tried again by other edits, only after being switched off and
  // on.
  if (config.model.enabled != dispatcher.model_enabled) {
    dispatcher.model_enabled = config.model.enabled;
    if (config.model.enabled) {
      start_model_loading(dispatcher);
    } else {
      // A load in progress is abandoned: its result finds no receiver and is dropped.
      dispatcher.model_loader.reset();
      engine.install_rescorer(nullptr);
      // With the scorer removed, no answer can come for a request still being waited for.
      stop_rescore_timers(dispatcher);
      base::log_info(kRescoreTarget, "本地整句模型已卸载（[model] enabled = false）");
    }
  }

  ReloadState& reload = *dispatcher.reload;
  if (config.general.log_level != reload.log_level) {
    reload.log_level = config.general.log_level;
    // As at the start, a valid KESTRUNE_LOG outranks the configured level.
    replace_log_filter(
        choose_log_filter(base::get_env(kLogFilterVariable), config.general.log_level));
  }
  if (config.general.input_log != reload.input_log) {
    reload.input_log = config.general.input_log;
    switch_input_log(dispatcher, config.general.input_log);
  }

  if (config.predict != reload.predict) {
    apply_predict_config(engine, config.predict);
    reload.predict = config.predict;
  }

  // One difference in either list reloads the whole set, and the order of the entries counts.
  // Editing a dictionary's contents without changing these lists does not trigger a reload.
  if (config.dictionaries.domains != reload.domains ||
      config.dictionaries.disabled != reload.disabled) {
    auto dictionaries = platform::load_extra_dictionaries(reload.installed_dicts, reload.user_dicts,
                                                          config.dictionaries);
    base::log_info(kReloadTarget, "附加词库已热重装", {{"count", dictionaries.size()}});
    // The count is logged first because this move gives the dictionaries away.
    engine.set_dictionaries(std::move(dictionaries));
    reload.domains = config.dictionaries.domains;
    reload.disabled = config.dictionaries.disabled;
  }

  base::log_info(kReloadTarget, "配置已热加载");
}

} // namespace

void restart_typing_timer(Dispatcher& dispatcher) {
  // In the pending case only the typing timer is set; a wait for an earlier request keeps running.
  if (dispatcher.engine.rescoring_pending()) {
    dispatcher.typing_since = dispatcher.now();
  } else {
    stop_rescore_timers(dispatcher);
  }
}

void stop_rescore_timers(Dispatcher& dispatcher) {
  dispatcher.typing_since.reset();
  dispatcher.rescore_wait_since.reset();
}

void dispatcher_tick(Dispatcher& dispatcher) {
  install_loaded_model(dispatcher);
  // A monostate means that no selection translation is present. While one is, or when nothing is
  // being composed, both timers are dropped so that late scores cannot redraw the candidates.
  if (dispatcher.composing() &&
      std::holds_alternative<std::monostate>(dispatcher.selection_translation)) {
    drive_rescoring(dispatcher);
  } else {
    stop_rescore_timers(dispatcher);
  }
  hot_reload_config(dispatcher);
  save_settled_learning(dispatcher);
}

void configure_model_loading(Dispatcher& dispatcher, std::optional<std::filesystem::path> model_dir,
                             bool enabled) {
  dispatcher.model_dir = std::move(model_dir);
  // Stored even when it is false, because later reloads compare the configuration with it.
  dispatcher.model_enabled = enabled;
  if (enabled) {
    start_model_loading(dispatcher);
  }
}

void start_model_loading(Dispatcher& dispatcher) {
  // One load at a time, and none while a scorer is installed.
  if (dispatcher.model_loader || dispatcher.engine.rescore_worker) {
    return;
  }
  if (!dispatcher.model_dir) {
    base::log_info(kRescoreTarget, "没有本地整句模型文件，不重排");
    return;
  }
  // If the thread cannot be started this stays empty, so no tick polls for a result and a later
  // start is not blocked.
  dispatcher.model_loader = spawn_model_loader(*dispatcher.model_dir);
}

void install_loaded_model(Dispatcher& dispatcher) {
  if (!dispatcher.model_loader) {
    return;
  }
  ModelPickUp pick_up = try_take_loaded_model(*dispatcher.model_loader);
  if (std::holds_alternative<ModelNotYet>(pick_up)) {
    return;
  }
  // A result and a loader that ended both finish the load, so the receiver goes before the outcome
  // is examined. The result is held by pick_up and is not affected.
  dispatcher.model_loader.reset();
  auto* loaded = std::get_if<std::unique_ptr<ModelLoadResult>>(&pick_up);
  if (loaded == nullptr) {
    return; // the loader ended without a result
  }
  ModelLoadResult& result = **loaded;
  if (!result) {
    base::log_warn(kRescoreTarget, "本地整句模型加载失败，不重排",
                   {{"error", neural::to_string(result.error())}});
    return;
  }
  // Ownership of the model passes to the engine's scorer here; `result` must not be used
  // afterwards.
  dispatcher.engine.install_rescorer(neural::into_sentence_scorer(std::move(*result)));
  core::log_session_event(dispatcher.engine, kProgramVersion, kProgramPlatform);
}

void watch_config_file(Dispatcher& dispatcher, const platform::Config& config,
                       std::filesystem::path config_path,
                       std::optional<std::filesystem::path> installed_dicts,
                       std::optional<std::filesystem::path> user_dicts,
                       std::optional<std::filesystem::path> input_log_file) {
  // Read before config_path is moved into the state below.
  auto last_modified = modification_time(config_path);
  dispatcher.reload = ReloadState{
      .config_path = std::move(config_path),
      .installed_dicts = std::move(installed_dicts),
      .user_dicts = std::move(user_dicts),
      .input_log_file = std::move(input_log_file),
      .predict = config.predict,
      .domains = config.dictionaries.domains,
      .disabled = config.dictionaries.disabled,
      .input_log = config.general.input_log,
      .log_level = config.general.log_level,
      .last_check = dispatcher.now(),
      .last_modified = last_modified,
  };
}

void hot_reload_config(Dispatcher& dispatcher) {
  if (!dispatcher.reload) {
    return;
  }
  ReloadState& reload = *dispatcher.reload;
  const auto now = dispatcher.now();
  if (now - reload.last_check < kConfigCheckInterval) {
    return;
  }
  // Stored whether or not the file has changed. After a check at 10.0 s, a tick at 10.4 s returns
  // above and one at 11.0 s looks at the file again.
  reload.last_check = now;

  auto modified = modification_time(reload.config_path);
  // Tests for a different time, not a newer one, so putting back an older copy of the file also
  // reloads it.
  if (modified == reload.last_modified) {
    return;
  }
  // Stored before parsing, so that a broken file is reported once per change.
  reload.last_modified = modified;

  auto config = platform::load_config(reload.config_path);
  // Nothing has been applied yet, so a broken file leaves all settings as they were until its time
  // changes again.
  if (!config) {
    base::log_error(kReloadTarget, "配置热加载解析失败，保持原配置",
                    {{"error", platform::to_string(config.error())}});
    return;
  }
  apply_reloaded_config(dispatcher, *config);
}

} // namespace kestrune::server
