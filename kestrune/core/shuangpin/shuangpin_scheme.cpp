/*
 * Matches a configured layout name against a fixed table, using a trimmed copy in ASCII lower case
 * so that an error can still quote the caller's text untouched.
 */
#include "kestrune/core/shuangpin/shuangpin_scheme.h"

#include <array>
#include <utility>

#include "kestrune/base/text.h"

namespace kestrune::core {

std::string to_string(const SchemeNameError& error) {
  return "unknown shuangpin scheme: " + error.name;
}

std::expected<ShuangpinScheme, SchemeNameError> parse_scheme_name(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, ShuangpinScheme>, 4> kNames = {{
      {"xiaohe", ShuangpinScheme::Xiaohe},
      {"ziranma", ShuangpinScheme::Ziranma},
      {"microsoft", ShuangpinScheme::Microsoft},
      {"sogou", ShuangpinScheme::Sogou},
  }};
  std::string name(base::trim_white_space(text));
  // Only A to Z are folded: " XiaoHe " becomes "xiaohe" and matches, while the bytes of non-ASCII
  // letters pass unchanged.
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  for (const auto& [known, scheme] : kNames) {
    if (name == known) {
      return scheme;
    }
  }
  return std::unexpected(SchemeNameError{std::string(text)});
}

} // namespace kestrune::core
