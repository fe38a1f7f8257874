// The server's standard output as a place for log lines: whether it is a terminal that shows
// colour codes (on Linux a terminal; on Windows a console that takes virtual-terminal
// sequences, switched on here when the console allows it). A pipe or a file is neither, and
// colour codes written there would only be noise for whoever reads it.
#pragma once

#include <optional>
#include <string>

namespace kestrune::server {

bool standard_output_shows_colour();

// Standard output and standard error of a windowed program started from a console lead
// nowhere; this points those without a place of their own at the console that started it, if
// any. Nothing to do on Linux.
void attach_to_parent_console();

// Colour codes in the console log: only on such a terminal, and never while NO_COLOR holds a
// value.
bool console_log_colour(bool shows_colour, const std::optional<std::string>& no_color);

} // namespace kestrune::server
