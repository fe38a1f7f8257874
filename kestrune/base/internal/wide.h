// UTF-8 <-> UTF-16 for the Windows seams (declared portably; defined in wide_win32.cpp).
#pragma once

#include <string>
#include <string_view>

namespace kestrune::base::internal {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

} // namespace kestrune::base::internal
