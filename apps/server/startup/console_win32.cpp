#include <windows.h>

#include <cstdio>

#include "apps/server/startup/console.h"

namespace kestrune::server {

bool standard_output_shows_colour() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (output == nullptr || output == INVALID_HANDLE_VALUE || !GetConsoleMode(output, &mode)) {
    return false; // no console: a pipe, a file, or nothing
  }
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

namespace {

// A handle that a redirection (a file, a pipe) gave the process is kept.
bool leads_nowhere(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

} // namespace

void attach_to_parent_console() {
  const bool output = leads_nowhere(STD_OUTPUT_HANDLE);
  const bool error = leads_nowhere(STD_ERROR_HANDLE);
  if ((!output && !error) || !AttachConsole(ATTACH_PARENT_PROCESS)) {
    return;
  }
  if (output) {
    (void)std::freopen("CONOUT$", "w", stdout);
  }
  if (error) {
    (void)std::freopen("CONOUT$", "w", stderr);
  }
}

} // namespace kestrune::server
