#include "kestrune/base/chinese_order.h"

#include "kestrune/base/internal/gb2312_code.h"
#include "kestrune/base/text.h"

namespace kestrune::base {
namespace {

// Each character's part of the key begins with a byte that tells its group apart: ASCII is
// itself, a GB 2312 character 0x80 and its two bytes, anything else 0x81 and its UTF-8 bytes
// (whose byte order is code-point order).
constexpr char kGb2312Mark = static_cast<char>(0x80);
constexpr char kOtherMark = static_cast<char>(0x81);

// The characters of GB 2312's rows 16 to 87: the Chinese characters, without the symbols,
// Latin, kana and box drawing of its first rows.
bool is_gb2312_character(std::uint16_t code) {
  const unsigned lead = code >> 8;
  const unsigned trail = code & 0xFF;
  return lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE;
}

} // namespace

std::string chinese_sort_key(std::string_view text) {
  std::string key;
  key.reserve(text.size() + 4);
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = next_code_point(text, pos);
    if (c < 0x80) {
      key += static_cast<char>(c);
    } else if (const auto code = internal::gb2312_code(c); code && is_gb2312_character(*code)) {
      key += kGb2312Mark;
      key += static_cast<char>(*code >> 8);
      key += static_cast<char>(*code & 0xFF);
    } else {
      key += kOtherMark;
      append_utf8(key, c);
    }
  }
  return key;
}

} // namespace kestrune::base
