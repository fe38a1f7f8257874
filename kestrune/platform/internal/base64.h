// Standard Base64 (RFC 4648, with '=' padding) for the protected key text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::platform::internal {

std::string base64_encode(std::string_view bytes);

// nullopt for anything but canonical padded Base64 (no blanks, no line breaks).
std::optional<std::string> base64_decode(std::string_view text);

} // namespace kestrune::platform::internal
