// Stops the program on a broken invariant that validated data can never break (a mapped table
// checked when its container was opened, the word limit of a hash index). Not an error value:
// reaching it is a bug.
#pragma once

#include <string_view>

namespace kestrune::base {

[[noreturn]] void fatal(std::string_view message);

} // namespace kestrune::base
