// ShuangpinScheme: the double-pinyin layout index. The engine stores it in a u8 in which
// kFullPinyin (4) means full pinyin, with no double-pinyin decoding.
// `parse_scheme_name` reads the layout's name as the configuration spells it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kestrune::core {

enum class ShuangpinScheme : std::uint8_t {
  Xiaohe = 0,
  Ziranma = 1,
  Microsoft = 2,
  Sogou = 3,
};

inline constexpr std::uint8_t kFullPinyin = 4;

// A name that is none of the four layouts, kept exactly as it was passed in.
struct SchemeNameError {
  std::string name;

  friend bool operator==(const SchemeNameError&, const SchemeNameError&) = default;
};

// "unknown shuangpin scheme: " followed by the name as passed in.
std::string to_string(const SchemeNameError& error);

// "xiaohe", "ziranma", "microsoft" or "sogou", trimmed of white space, in any ASCII case. An
// empty text is an error too: whether an empty setting means full pinyin is the caller's call.
std::expected<ShuangpinScheme, SchemeNameError> parse_scheme_name(std::string_view text);

} // namespace kestrune::core
