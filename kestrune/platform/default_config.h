// The built-in default config.toml: every key at its default, commented in Chinese for the
// user who opens the file (6,781 bytes, 111 lines, each ended by LF, no byte-order mark).
//
// Only the one-key rewrite uses it, as its starting text when config.toml does not exist yet,
// so the first change anywhere creates a complete, commented file. Loading it gives the same
// Config as loading no file at all.
#pragma once

#include <string_view>

namespace kestrune::platform {

std::string_view default_config_text();

} // namespace kestrune::platform
