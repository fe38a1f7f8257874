// Paths from and to UTF-8 text. On Windows a std::filesystem::path made from a narrow string
// reads it in the ANSI code page, so every path built from our UTF-8 strings goes through
// these two functions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune::base {

std::filesystem::path path_from_utf8(std::string_view utf8);

// The path as UTF-8; what is not valid Unicode in it is replaced by U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

} // namespace kestrune::base
