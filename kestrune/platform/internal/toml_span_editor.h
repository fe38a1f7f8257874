// The text edit behind the one-key rewrite of config.toml. No packaged TOML library keeps
// comments and layout when it writes, so the rewrite edits the text itself: it finds the exact
// span of the key's value and replaces only that span, adds a missing key after the table's
// last key, or appends a missing table. Every byte outside the edit stays as it was.
//
//   auto text = internal::set_toml_value(document, "general", "page_size",
//                                        internal::toml_integer_text(5));
//
// The document must be TOML that a full reader accepted; the caller checks the result with the
// reader again. Error texts name tables and keys, never a line of the document.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace kestrune::platform::internal {

// The printed forms of new values: `true`/`false`, a decimal integer, a basic string in double
// quotes with escapes, an array of such strings in brackets.
std::string toml_bool_text(bool value);
std::string toml_integer_text(std::int64_t value);
std::string toml_string_text(std::string_view utf8);
std::string toml_string_list_text(std::span<const std::string> values);
// A key or table name: bare when it is made of A-Z a-z 0-9 _ - only, else a basic string.
std::string toml_key_text(std::string_view name);

// `document` with `key` of the root table `table` set to `value_text`, one of the printed forms
// above. The table may be a [table] section, a table made of dotted keys at the root
// (table.key = ...), or absent (it is appended). An inline table, an array of tables or a plain
// value under the table's name is refused, as is a key that is itself a table: editing those
// would lose the keys they hold.
std::expected<std::string, std::string> set_toml_value(std::string_view document,
                                                       std::string_view table, std::string_view key,
                                                       std::string_view value_text);

} // namespace kestrune::platform::internal
