// The periodic tick of the main thread: installs a model that finished loading, drives the
// neural re-ranking (80 ms after typing pauses, results polled for up to 2 s), at most once a
// second re-applies a changed config.toml, and saves what was learned once requests pause.
#pragma once

#include <filesystem>
#include <optional>

#include "kestrune/platform/config.h"

namespace kestrune::server {

struct Dispatcher;

void dispatcher_tick(Dispatcher& dispatcher);

// The re-ranking timers. After an edit or a new caret context the typing timer starts again
// when the engine has texts waiting for re-ranking; otherwise both timers stop.
void restart_typing_timer(Dispatcher& dispatcher);
void stop_rescore_timers(Dispatcher& dispatcher);

// Stores the model folder and the [model] enabled flag; starts loading when enabled.
void configure_model_loading(Dispatcher& dispatcher, std::optional<std::filesystem::path> model_dir,
                             bool enabled);
void start_model_loading(Dispatcher& dispatcher);
void install_loaded_model(Dispatcher& dispatcher);

// Creates the hot-reload state from the configuration in force. `input_log_file` is where the
// input log is opened when [general] input_log is switched on while the server runs.
void watch_config_file(Dispatcher& dispatcher, const platform::Config& config,
                       std::filesystem::path config_path,
                       std::optional<std::filesystem::path> installed_dicts,
                       std::optional<std::filesystem::path> user_dicts,
                       std::optional<std::filesystem::path> input_log_file);
void hot_reload_config(Dispatcher& dispatcher);

} // namespace kestrune::server
