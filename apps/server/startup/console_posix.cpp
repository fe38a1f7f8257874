/*
 * Lets isatty alone decide on colour; attaching to a parent console does nothing here.
 */
#include <unistd.h>

#include "apps/server/startup/console.h"

namespace kestrune::server {

bool standard_output_shows_colour() {
  return ::isatty(STDOUT_FILENO) == 1;
}

void attach_to_parent_console() {}

} // namespace kestrune::server
