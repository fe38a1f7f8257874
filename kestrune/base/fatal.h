// Stops the program on a broken invariant that validated data can never break (a mapped table
// checked when its container was opened, the word limit of a hash index). Not an error value:
// reaching it is a bug.
#pragma once

#include <string_view>

namespace kestrune::base {

[[noreturn]] void fatal(std::string_view message);

// Called once by `fatal`, with its message, before the program stops: the server logs the
// message and flushes its log file there. None by default.
using FatalHook = void (*)(std::string_view message);
void set_fatal_hook(FatalHook hook);

} // namespace kestrune::base
