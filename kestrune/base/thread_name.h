// Names the calling thread for debuggers and crash reports. Linux allows 15 bytes: longer
// names are cut there, at a code-point boundary; Windows keeps the whole name.
#pragma once

#include <string_view>

namespace kestrune::base {

void set_current_thread_name(std::string_view name);

// The name as the platform will hold it (cut to what it allows).
std::string_view platform_thread_name(std::string_view name);

} // namespace kestrune::base
