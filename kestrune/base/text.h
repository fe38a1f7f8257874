// UTF-8 text helpers shared by every library: validation, lossy decoding, code-point counting
// and slicing, the Unicode White_Space trim, and the decimal count parsers of the text data
// files. Strings are UTF-8 in std::string / std::string_view throughout the code base; lengths
// "in characters" are code points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::base {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms, nothing past
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes `bytes` as UTF-8, replacing each maximal invalid subpart with one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Decodes the code point starting at byte `pos` of valid UTF-8 `text` and advances `pos` past
// it. `pos` must be below text.size().
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of `cp` (a Unicode scalar value) to `out`.
void append_utf8(std::string& out, char32_t cp);
std::string to_utf8(char32_t cp);

// Number of code points in valid UTF-8 `text`.
std::size_t count_code_points(std::string_view text);

// Byte offset of the code point with index `index` in valid UTF-8 `text`; text.size() when the
// text has `index` or fewer code points.
std::size_t code_point_offset(std::string_view text, std::size_t index);

// The code points [start, start + count) of valid UTF-8 `text`, clamped to its end. Never cuts
// inside a code point.
std::string_view slice_code_points(std::string_view text, std::size_t start,
                                   std::size_t count = std::string_view::npos);

// `text` with its ASCII letters lower-cased; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// The Unicode White_Space property (U+3000 IDEOGRAPHIC SPACE included; U+FEFF is not white
// space).
bool is_white_space(char32_t cp);

// `text` without White_Space code points at either end. Invalid UTF-8 is never trimmed.
std::string_view trim_white_space(std::string_view text);

// Unsigned decimal counts of the text data files: ASCII digits with at most one leading '+',
// nothing else (no sign '-', no spaces, no empty text); a value that does not fit is rejected.
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);

} // namespace kestrune::base
