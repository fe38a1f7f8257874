// The operating system's ways of asking the server to end, handed to a ShutdownCoordinator.
// Linux: SIGINT and SIGTERM, caught by a handler that only writes the signal's number to a
// pipe; a watcher thread ("kestrune-signals") reads the pipe and makes the request, so no
// other work runs inside the handler. Windows: console control events, where the process has
// a console: Ctrl-C and Ctrl-Break ask to end; closing the console, logging off and shutting
// down ask and then wait for the save, since the system ends the process when the handler
// returns.
//
//   install_shutdown_handlers(process_shutdown());   // first in server_main
//   ...environment, configuration, logging...
//   start_shutdown_watch(process_shutdown());        // requests made before are kept
#pragma once

#include "apps/server/startup/shutdown.h"

namespace kestrune::server {

// From here on the signals or events no longer end the process outright. `coordinator` must
// live for the rest of the process.
void install_shutdown_handlers(ShutdownCoordinator& coordinator);

// Starts the watcher where the platform needs one (Linux); signals caught before it starts
// are read then.
void start_shutdown_watch(ShutdownCoordinator& coordinator);

} // namespace kestrune::server
