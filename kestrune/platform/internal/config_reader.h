// The mapping of config.toml text onto Config, apart from the file reading of load_config.
// The rewrite of single keys validates its result with the same reader.
#pragma once

#include "kestrune/platform/config.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kestrune::platform::internal {

// `text` is valid UTF-8; a byte-order mark at its start is skipped. The error is the TOML
// reader's text, naming line and column but never quoting the file.
std::expected<Config, std::string> read_config_text(std::string_view text);

// The TOML reader's syntax error as the configuration errors show it: its description without
// the fragments of the file it quotes, then the line and column.
std::string toml_parse_error_text(std::string_view description, std::uint64_t line,
                                  std::uint64_t column);

} // namespace kestrune::platform::internal
