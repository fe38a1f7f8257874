// ASCII-only case helpers of the configuration words (other bytes are left alone).
#pragma once

#include <string>
#include <string_view>

namespace kestrune::platform::internal {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Byte equality with A-Z and a-z equal to their other case.
constexpr bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) {
      return false;
    }
  }
  return true;
}

} // namespace kestrune::platform::internal
