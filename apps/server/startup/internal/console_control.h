// The console control handler's decision on Windows (shutdown_signals_win32.cpp), apart from
// its registration, for the tests.
#pragma once

#include <chrono>

#include "apps/server/startup/shutdown.h"

namespace kestrune::server::internal {

// `event` is a console control event (CTRL_C_EVENT ...); true when it was handled. The
// closing events return only once the save finished and `grace` passed, or `limit` passed.
bool handle_console_control(ShutdownCoordinator& coordinator, unsigned long event,
                            std::chrono::milliseconds limit, std::chrono::milliseconds grace);

} // namespace kestrune::server::internal
