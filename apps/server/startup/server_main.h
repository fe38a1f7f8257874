// The server program's start-up, from the first instruction to the moment the main thread is
// handed to the pipe server: environment files, configuration, logging, the learning language,
// the data files and the engine (with one retry on the sample dictionary), the engine settings,
// the cloud workers, the dispatcher and the model loader, the hot-reload snapshot, the ready
// report, the component's log folder, the user-interface thread, then serve_pipe.
//
// main() hands over to server_main once the command line (command_line.h) asks for a server:
//
//   return kestrune::server::server_main();
#pragma once

#include <filesystem>
#include <optional>

#include "apps/server/ipc/main_message.h"
#include "apps/server/ipc/ui_event.h"
#include "kestrune/base/channel.h"

namespace kestrune::server {

// Serves until the main loop ends (every sender gone, or SIGINT, SIGTERM, a console event or
// the end of the user's session asked for the end), then saves the learning data and the
// input log, flushes the log and ends the process with exit code 0. Both assemblies failing
// or the pipe server failing (a second server) end it with 1, and a log file or log writer
// that cannot be had with 101, each after the log is flushed.
int server_main();

// The user folder's config.toml; none when there is no user folder. Not checked for existence.
std::optional<std::filesystem::path> config_file_path();

// Hands a status-bar event to the main thread; dropped when the main loop has ended.
void forward_ui_event(const base::Sender<MainMessage>& sender, UiEvent event);

} // namespace kestrune::server
