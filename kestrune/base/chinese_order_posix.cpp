#include "kestrune/base/internal/gb2312_code.h"

#include <iconv.h>

#include "kestrune/base/text.h"

namespace kestrune::base::internal {

std::optional<std::uint16_t> gb2312_code(char32_t c) {
  // Opened for each character: an iconv descriptor holds state and may not be shared between
  // threads, and the lists sorted with it are short.
  iconv_t converter = ::iconv_open("EUC-CN", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    return std::nullopt; // glibc without its GB 2312 module: code-point order
  }
  std::string utf8 = to_utf8(c);
  char* in = utf8.data();
  std::size_t in_left = utf8.size();
  char bytes[4];
  char* out = bytes;
  std::size_t out_left = sizeof bytes;
  const std::size_t converted = ::iconv(converter, &in, &in_left, &out, &out_left);
  ::iconv_close(converter);
  if (converted == static_cast<std::size_t>(-1) || in_left != 0 || out - bytes != 2) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]) << 8 |
                                    static_cast<unsigned char>(bytes[1]));
}

} // namespace kestrune::base::internal
