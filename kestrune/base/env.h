// Environment variables as UTF-8 (the wide environment block on Windows).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::base {

// The variable's value; nullopt when it is not set. An empty value is a value.
std::optional<std::string> get_env(std::string_view name);
void set_env(std::string_view name, std::string_view value);
void unset_env(std::string_view name);

} // namespace kestrune::base
