#include "kestrune/base/internal/gb2312_code.h"

#include <windows.h>

namespace kestrune::base::internal {

std::optional<std::uint16_t> gb2312_code(char32_t c) {
  wchar_t units[2];
  int count = 1;
  if (c >= 0x10000) {
    units[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
    units[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<wchar_t>(c);
  }
  // Code page 936 (GBK) holds GB 2312 at its own codes.
  char bytes[4];
  BOOL defaulted = FALSE;
  const int written = ::WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, units, count, bytes,
                                            sizeof bytes, nullptr, &defaulted);
  if (written != 2 || defaulted) {
    return std::nullopt;
  }
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const auto trail = static_cast<unsigned char>(bytes[1]);
  // GBK's own additions lie outside GB 2312's rows and columns.
  if (lead < 0xA1 || lead > 0xF7 || trail < 0xA1 || trail == 0xFF) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(lead << 8 | trail);
}

} // namespace kestrune::base::internal
