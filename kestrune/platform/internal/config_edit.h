// The one-key rewrite on text, apart from the file reading and writing of config_rewrite.h.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace kestrune::platform::internal {

// The kinds of value a rewrite writes; the views are read during the call only.
using ConfigValue =
    std::variant<bool, std::int64_t, std::string_view, std::span<const std::string>>;

// `document` (a byte-order mark at its start is dropped) with `key` of the root table `table`
// set to `value`, or the Edit error's text. The edit is checked with the TOML reader: the
// document must parse before and after, the new document must hold exactly the old values with
// that one key set, and a document that loaded as a Config must still load.
std::expected<std::string, std::string> rewrite_config_text(std::string_view document,
                                                            std::string_view table,
                                                            std::string_view key,
                                                            const ConfigValue& value);

} // namespace kestrune::platform::internal
