/*
 * Combines the terminal check with NO_COLOR, where an empty value counts as unset.
 */
#include "apps/server/startup/console.h"

namespace kestrune::server {

bool console_log_colour(bool shows_colour, const std::optional<std::string>& no_color) {
  return shows_colour && (!no_color || no_color->empty());
}

} // namespace kestrune::server
