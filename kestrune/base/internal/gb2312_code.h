// The GB 2312 code of a character, from the operating system's code page tables: the seam
// under chinese_sort_key. Defined in chinese_order_win32.cpp and chinese_order_posix.cpp.
#pragma once

#include <cstdint>
#include <optional>

namespace kestrune::base::internal {

// The two bytes of `c` in GB 2312 (EUC-CN), lead byte first, when it has a place there.
std::optional<std::uint16_t> gb2312_code(char32_t c);

} // namespace kestrune::base::internal
