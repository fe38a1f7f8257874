// The one-key rewrite of config.toml: every change the programs make to the file sets one key
// of one root table and leaves every other byte as it was (comments, blank lines, order, the
// exact text of the other values).
//
//   if (auto done = platform::set_config_bool(path, "general", "full_width_punctuation", false);
//       !done) {
//     log_warn(..., {{"error", to_string(done.error())}, {"table", ...}, {"key", ...}});
//   }
//
// A missing config.toml starts from default_config_text() and is created. A missing table is
// appended, a missing key is added after the table's last key. The text must be valid TOML
// before and after the edit, else the call fails with Edit and writes nothing: a file the user
// broke is never overwritten. A table written inline or as an array of tables is refused with
// Edit too, so the keys stored in it are never lost. The new text is written whole through
// write_file_atomically, even when the value did not change, so a watcher sees a new
// modification time. Errors: Read (the file exists but cannot be read as UTF-8), Edit, Write.
//
// The rewrite holds no lock: two programs rewriting at the same moment may lose one change.
#pragma once

#include "kestrune/platform/config.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace kestrune::platform {

std::expected<void, ConfigError> set_config_bool(const std::filesystem::path& path,
                                                 std::string_view table, std::string_view key,
                                                 bool value);

std::expected<void, ConfigError> set_config_integer(const std::filesystem::path& path,
                                                    std::string_view table, std::string_view key,
                                                    std::int64_t value);

// `value` is UTF-8; it is written as a basic string with the escapes TOML needs.
std::expected<void, ConfigError> set_config_string(const std::filesystem::path& path,
                                                   std::string_view table, std::string_view key,
                                                   std::string_view value);

std::expected<void, ConfigError> set_config_string_list(const std::filesystem::path& path,
                                                        std::string_view table,
                                                        std::string_view key,
                                                        std::span<const std::string> values);

} // namespace kestrune::platform
