/*
 * Checks, decodes, encodes and slices UTF-8, and parses decimal counts. Lossy decoding, single
 * steps, offsets and trimming all go through decode_one, which consumes at least one byte even on
 * bad input, so loops built on it end. Validation repeats the same byte rules in a faster form, so
 * a change to one must be made in the other. The functions keep no state between calls.
 */
#include "kestrune/base/text.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace kestrune::base {
namespace {

struct Decoded {
  char32_t cp;         // kReplacementCharacter when invalid
  std::size_t length;  // bytes consumed: the code point, or the maximal invalid subpart
  bool valid;
};

constexpr bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one code point at `pos`; an invalid sequence consumes its maximal subpart (the longest
// prefix that could start a well-formed sequence, at least one byte).
Decoded decode_one(std::string_view s, std::size_t pos) {
  // Reads without a bounds check, so callers must pass a position below the size.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    return {b0, 1, true};
  }
  std::size_t length = 0;
  // Only the second byte ever has a narrower range, and it depends on the lead. E0 80 80 would be
  // an overlong form: 80 is below A0, so E0 is consumed alone and each 80 then fails as a lead
  // byte.
  unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
  char32_t cp = 0;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F; // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F; // nothing past U+10FFFF
  } else {
    return {kReplacementCharacter, 1, false};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (pos + k >= s.size()) {
      return {kReplacementCharacter, k, false};
    }
    const auto b = static_cast<unsigned char>(s[pos + k]);
    const bool ok = k == 1 ? (b >= low && b <= high) : is_continuation(b);
    // The offending byte is not consumed, since it may start the next character: E3 81 41 gives
    // one invalid piece of two bytes, then 'A'.
    if (!ok) {
      return {kReplacementCharacter, k, false};
    }
    // Each continuation byte adds six bits: E3 81 82 goes from 0x3 to 0xC1 to 0x3042.
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, length, true};
}

// Strips one '+' before the empty test, so a lone "+" is rejected, and a second '+' fails as a
// non-digit. Leading zeros are accepted.
template <class T> std::optional<T> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  T value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const T digit = static_cast<T>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. For 32 bits,
    // with value 429496729, digit 5 passes since (4294967295 - 5) / 10 is 429496729; digit 6
    // lowers the bound to 429496728 and is refused.
    if (value > (std::numeric_limits<T>::max() - digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  return value;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
  // The rules of decode_one, checked without decoding: installed arenas of several megabytes
  // are validated when they are mapped, so runs of ASCII go eight bytes at a time.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  while (p < end) {
    if (end - p >= 8) {
      std::uint64_t word = 0;
      // memcpy allows any alignment, and byte order does not matter because the mask tests the top
      // bit of all eight bytes alike.
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        p += 8;
        continue;
      }
    }
    const unsigned char b0 = *p;
    if (b0 < 0x80) {
      ++p;
      continue;
    }
    if (b0 < 0xC2) {
      return false; // a continuation byte, or an overlong lead
    }
    if (b0 < 0xE0) {
      if (end - p < 2 || !is_continuation(p[1])) {
        return false;
      }
      p += 2;
      continue;
    }
    if (b0 < 0xF0) {
      if (end - p < 3) {
        return false;
      }
      const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
      const unsigned char high = b0 == 0xED ? 0x9F : 0xBF; // no surrogates
      if (p[1] < low || p[1] > high || !is_continuation(p[2])) {
        return false;
      }
      p += 3;
      continue;
    }
    if (b0 < 0xF5) {
      if (end - p < 4) {
        return false;
      }
      const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
      if (p[1] < low || p[1] > high || !is_continuation(p[2]) || !is_continuation(p[3])) {
        return false;
      }
      p += 4;
      continue;
    }
    return false;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  // A hint only: one invalid byte becomes the three bytes of U+FFFD, so the result can outgrow its
  // input.
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded d = decode_one(bytes, pos);
    if (d.valid) {
      out.append(bytes.substr(pos, d.length));
    } else {
      append_utf8(out, kReplacementCharacter);
    }
    pos += d.length;
  }
  return out;
}

// On invalid bytes this returns kReplacementCharacter and still advances, so the result alone does
// not tell an error from a real U+FFFD in the text.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const Decoded d = decode_one(text, pos);
  pos += d.length;
  return d.cp;
}

// Picks the shortest form by range. U+3042 takes the three-byte branch: 0xE0 | 3, 0x80 | 1, 0x80 |
// 2, which is E3 81 82.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string to_utf8(char32_t cp) {
  std::string out;
  append_utf8(out, cp);
  return out;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    // Every code point has exactly one byte that is not a continuation, so counting those needs no
    // decoding.
    count += !is_continuation(static_cast<unsigned char>(c));
  }
  return count;
}

// Walks from the start, so the cost grows with the index; calling it for each index in a loop is
// quadratic.
std::size_t code_point_offset(std::string_view text, std::size_t index) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < index && pos < text.size(); ++i) {
    pos += decode_one(text, pos).length;
  }
  return pos;
}

std::string_view slice_code_points(std::string_view text, std::size_t start, std::size_t count) {
  const std::size_t begin = code_point_offset(text, start);
  const std::string_view rest = text.substr(begin);
  if (count == std::string_view::npos) {
    return rest;
  }
  // The second offset is counted from `rest`, so the skipped prefix is not walked twice. A start
  // past the end leaves `rest` empty.
  return rest.substr(0, code_point_offset(rest, count));
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

bool is_white_space(char32_t cp) {
  switch (cp) {
  case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
  case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
  case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
    return true;
  default:
    // U+2000 to U+200A are the typographic spaces; U+200B, the zero width space, falls just
    // outside.
    return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view text) {
  // Forward from the start; invalid bytes are never white space.
  std::size_t first = 0;
  while (first < text.size()) {
    const Decoded d = decode_one(text, first);
    if (!d.valid || !is_white_space(d.cp)) {
      break;
    }
    first += d.length;
  }
  // Backward from the end: find where the last code point starts and decode it from there.
  std::size_t last = text.size();
  while (last > first) {
    std::size_t start = last - 1;
    // Steps back over at most three continuation bytes, the most a code point can have, and never
    // into what the forward pass removed.
    while (start > first && last - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    const Decoded d = decode_one(text, start);
    // The decoded character must end exactly at `last`. In E3 80 80 80 the walk reaches E3 and
    // decodes U+3000, but that ends at 3, not 4, so the stray byte stops the trim.
    if (!d.valid || start + d.length != last || !is_white_space(d.cp)) {
      break;
    }
    last = start;
  }
  return text.substr(first, last - first);
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  return parse_unsigned<std::uint32_t>(text);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  return parse_unsigned<std::uint64_t>(text);
}

} // namespace kestrune::base
