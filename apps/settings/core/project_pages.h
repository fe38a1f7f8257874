// The addresses the about page's buttons open: the project's web site and its repository.
#pragma once

#include <string_view>

namespace kestrune::settings {

inline constexpr std::string_view kWebsiteAddress = "https://kestrune.github.io/";
inline constexpr std::string_view kRepositoryAddress = "https://github.com/kestrune/kestrune";

} // namespace kestrune::settings
