/*
 * Wraps the C library's environment calls, copying names and values into a std::string first
 * because a string_view need not end in the zero byte they expect.
 */
#include "kestrune/base/env.h"

#include <cstdlib>

namespace kestrune::base {

std::optional<std::string> get_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

void set_env(std::string_view name, std::string_view value) {
  ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

void unset_env(std::string_view name) { ::unsetenv(std::string(name).c_str()); }

} // namespace kestrune::base
