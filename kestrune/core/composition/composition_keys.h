// Tests and rewrites of typed keys that the key handling, the candidate query and the cloud
// requests share: the question prefix, keys that cannot be pinyin, apostrophes, and the display
// pinyin of a reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrune::core {

// `text` without its question prefix: without the first character when it is `question_key`
// (none under a double-pinyin scheme, where the prefix letters are ordinary keys), else
// without a leading "?", else unchanged.
std::string_view strip_mode_prefix(std::optional<char> question_key, std::string_view text);

// True when `text` holds a character that pinyin keys never hold: under full pinyin anything
// but a-z and "'", under a double-pinyin scheme also ";" for the layouts that type a final
// with it. False for an empty text and for a text starting with either prefix key or "?".
bool has_non_pinyin_chars(std::string_view text, std::optional<char> expression_key,
                          std::optional<char> question_key, std::uint8_t scheme);

// The first `n` bytes of `text` (all of it when it is shorter), every "'" removed.
std::string keys_without_apostrophes(std::string_view text, std::size_t n);

// The syllables joined with "'", then `rest`, after one more "'" when the joined text is not
// empty: ni, hao and m give ni'hao'm; no syllables and m give m.
std::string join_pinyin_display(std::span<const std::string> syllables, std::string_view rest);

} // namespace kestrune::core
