/*
 * Reads JSON step by step as its caller asks, without building a tree. peek shows the next
 * significant byte, next_member and next_element walk a container, and the functions ending in
 * _rest finish a token whose first byte is already consumed, except that number_rest takes a
 * positive number's first digit itself. A false return from a parsing step means that an error is
 * recorded; the first one is kept, and error() turns its byte index into a line and column. enter
 * counts the open containers, which bounds the recursion of skip_value.
 */
#include "apps/server/ipc/internal/json_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "kestrune/base/text.h"

namespace kestrune::server::internal {
namespace {

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Returns -1 for a byte that is no hex digit, which hex_escape tests for.
int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// A double in plain positional notation with the fewest significant digits that read back to
// it, and ".0" when it has no fraction: 1.0, 0.5, -0.0, 18446744073709552000.0.
std::string format_float(double value) {
  if (!std::isfinite(value)) {
    return value != value ? "NaN" : (value < 0 ? "-inf" : "inf");
  }
  // The shortest digits come in scientific form, "-d.ddde+XX"; spread them out.
  std::array<char, 32> buffer;
  // Without a precision, to_chars gives the shortest digits that read back exactly. That is at
  // most 17 digits plus sign, point and exponent, so 32 bytes are enough.
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                 std::chars_format::scientific)
                       .ptr;
  const std::string_view scientific(buffer.data(), end);
  const std::size_t e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  int exponent = 0;
  // from_chars accepts a '-' but no '+', so the plus is stepped over: "e+19" is read from the 1,
  // "e-02" from the minus.
  std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1), end, exponent);
  std::string text;
  if (!mantissa.empty() && mantissa.front() == '-') {
    text.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') {
      digits.push_back(c);
    }
  }
  // The value is 0.<digits> * 10^(exponent + 1).
  const int point = exponent + 1;
  // 0.05 has digits "5" and point -1, so one zero goes in before the 5. 1500 has "15" and point 4,
  // so two zeros follow, then ".0". 12.5 has "125" and point 2, which splits it into 12 and 5.
  if (point <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    text += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    text += digits.substr(0, static_cast<std::size_t>(point)) + "." +
            digits.substr(static_cast<std::size_t>(point));
  }
  return text;
}

} // namespace

// Reads only the value field that type selects, since number_rest sets no other.
std::string describe_number(const JsonNumber& number) {
  switch (number.type) {
  case JsonNumber::Type::Unsigned:
    return "integer `" + std::to_string(number.unsigned_value) + "`";
  case JsonNumber::Type::Signed:
    return "integer `" + std::to_string(number.signed_value) + "`";
  case JsonNumber::Type::Float:
    return "floating point `" + format_float(number.float_value) + "`";
  }
  return "number";
}

JsonReader::JsonReader(std::string_view input, std::size_t max_depth)
    : input_(input), max_depth_(max_depth) {}

// Skips whitespace but leaves index_ on the byte it returns, so repeated calls give the same
// answer. nullopt means that nothing but whitespace was left.
std::optional<char> JsonReader::peek() {
  while (index_ < input_.size() && is_json_space(input_[index_])) {
    ++index_;
  }
  if (index_ == input_.size()) {
    return std::nullopt;
  }
  return input_[index_];
}

// Records an error at the last consumed byte: index_ counts the bytes read, which makes it that
// byte's position counting from 1. An earlier error is kept, so the cause survives later failures.
// The result is false so that callers can return the call directly.
bool JsonReader::fail_here(std::string message) {
  if (!error_) {
    error_ = PendingError{std::move(message), index_};
  }
  return false;
}

// For a byte that was peeked but not consumed: one more than index_ is the position it would have
// once read. At the end of the input the position stays at the end.
bool JsonReader::fail_at_next(std::string message) {
  if (!error_) {
    error_ = PendingError{std::move(message), std::min(input_.size(), index_ + 1)};
  }
  return false;
}

// Leaves the position open for fix_position to set to wherever the reader stands when it is
// called.
bool JsonReader::fail_unpositioned(std::string message) {
  if (!error_) {
    error_ = PendingError{std::move(message), std::nullopt};
  }
  return false;
}

void JsonReader::fix_position() {
  if (error_ && !error_->index) {
    error_->index = index_;
  }
}

JsonError JsonReader::positioned(const PendingError& error) const {
  const std::size_t index = error.index.value_or(index_);
  const std::string_view before = input_.substr(0, index);
  const std::size_t last_newline = before.rfind('\n');
  const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  JsonError out;
  out.message = error.message;
  out.line = 1 + static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
  out.column = index - line_start;
  return out;
}

JsonError JsonReader::error() const {
  return error_ ? positioned(*error_) : positioned(PendingError{"no error", index_});
}

// max_depth_ containers may be open at once, and the next one fails. It runs before the opening
// bracket is consumed, so the error points at that bracket.
bool JsonReader::enter() {
  if (depth_ + 1 > max_depth_) {
    return fail_at_next("recursion limit exceeded");
  }
  ++depth_;
  return true;
}

// The mismatching byte is consumed, so the error lands on it: "tru3" fails at column 4. What
// follows the word is not examined; in "nullx" the x is left for the next step to reject.
bool JsonReader::literal_rest(std::string_view rest) {
  for (const char expected : rest) {
    if (index_ == input_.size()) {
      return fail_here("EOF while parsing a value");
    }
    if (input_[index_++] != expected) {
      return fail_here("expected ident");
    }
  }
  return true;
}

bool JsonReader::hex_escape(std::uint32_t& out) {
  // Too few bytes for four digits counts as an end of input, and the error is placed there.
  if (input_.size() - index_ < 4) {
    index_ = input_.size();
    return fail_here("EOF while parsing a string");
  }
  out = 0;
  for (int i = 0; i < 4; ++i) {
    const int value = hex_value(input_[index_++]);
    if (value < 0) {
      return fail_here("invalid escape");
    }
    // Each digit moves the earlier ones up four bits: 00E9 ends as 0xE9.
    out = (out << 4) | static_cast<std::uint32_t>(value);
  }
  return true;
}

// Expects the opening quote to be consumed and takes the closing one. Raw bytes are copied in runs
// between escapes: for ab\ncd, "ab" is copied at the backslash, the newline is pushed, and "cd"
// follows at the closing quote.
bool JsonReader::string_rest(std::string& out) {
  out.clear();
  std::size_t run = index_; // start of the raw bytes not yet copied
  while (true) {
    if (index_ == input_.size()) {
      return fail_here("EOF while parsing a string");
    }
    const char c = input_[index_];
    if (c == '"') {
      out.append(input_.substr(run, index_ - run));
      ++index_;
      break;
    }
    // The cast matters where char is signed: the bytes of non-ASCII text would be negative and
    // pass for control characters.
    if (static_cast<unsigned char>(c) < 0x20) {
      ++index_;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c != '\\') {
      ++index_;
      continue;
    }
    out.append(input_.substr(run, index_ - run));
    ++index_;
    if (index_ == input_.size()) {
      return fail_here("EOF while parsing a string");
    }
    const char escape = input_[index_++];
    switch (escape) {
    case '"':
    case '\\':
    case '/':
      out.push_back(escape);
      break;
    case 'b':
      out.push_back('\b');
      break;
    case 'f':
      out.push_back('\f');
      break;
    case 'n':
      out.push_back('\n');
      break;
    case 'r':
      out.push_back('\r');
      break;
    case 't':
      out.push_back('\t');
      break;
    case 'u': {
      std::uint32_t unit = 0;
      if (!hex_escape(unit)) {
        return false;
      }
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        return fail_here("lone trailing surrogate in hex escape");
      }
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (index_ + 1 >= input_.size() || input_[index_] != '\\' || input_[index_ + 1] != 'u') {
          index_ = std::min(input_.size(), index_ + 1);
          return fail_here("unexpected end of hex escape");
        }
        index_ += 2;
        std::uint32_t low = 0;
        if (!hex_escape(low)) {
          return false;
        }
        if (low < 0xDC00 || low > 0xDFFF) {
          return fail_here("lone leading surrogate in hex escape");
        }
        // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      }
      base::append_utf8(out, static_cast<char32_t>(unit));
      break;
    }
    default:
      return fail_here("invalid escape");
    }
    // The next run starts after the escape, or its source characters would be copied too.
    run = index_;
  }
  // The raw runs were copied unchecked, so the whole string is tested once here. The error is
  // placed at the closing quote, not at the bad byte.
  if (!base::is_valid_utf8(out)) {
    return fail_here("invalid unicode code point");
  }
  return true;
}

// With `positive` set, index_ must stand on the first digit; otherwise it must stand just after
// the consumed '-'. Plain integers that fit become Unsigned or Signed, and a fraction or an
// exponent makes the number a Float.
bool JsonReader::number_rest(bool positive, JsonNumber& out) {
  const std::size_t start = positive ? index_ : index_ - 1; // the '-' belongs to the number
  if (index_ == input_.size()) {
    return fail_here("EOF while parsing a value");
  }
  const char first = input_[index_++];
  if (first == '0') {
    // A zero may stand alone or before a fraction or exponent, but 01 is refused at the 1.
    if (index_ < input_.size() && is_digit(input_[index_])) {
      return fail_at_next("invalid number");
    }
  } else if (first >= '1' && first <= '9') {
    while (index_ < input_.size() && is_digit(input_[index_])) {
      ++index_;
    }
  } else {
    return fail_here("invalid number");
  }
  const std::size_t integer_end = index_;
  bool is_float = false;
  if (index_ < input_.size() && input_[index_] == '.') {
    is_float = true;
    ++index_;
    const std::size_t digits = index_;
    while (index_ < input_.size() && is_digit(input_[index_])) {
      ++index_;
    }
    // At least one digit must follow the point, so "1." and "1.e5" both fail.
    if (index_ == digits) {
      return index_ == input_.size() ? fail_at_next("EOF while parsing a value")
                                     : fail_at_next("invalid number");
    }
  }
  if (index_ < input_.size() && (input_[index_] == 'e' || input_[index_] == 'E')) {
    is_float = true;
    ++index_;
    if (index_ < input_.size() && (input_[index_] == '+' || input_[index_] == '-')) {
      ++index_;
    }
    if (index_ == input_.size()) {
      return fail_here("EOF while parsing a value");
    }
    if (!is_digit(input_[index_++])) {
      return fail_here("invalid number");
    }
    while (index_ < input_.size() && is_digit(input_[index_])) {
      ++index_;
    }
  }

  const std::string_view text = input_.substr(start, index_ - start);
  if (!is_float) {
    // The sign is left out because from_chars takes none for an unsigned type.
    const std::string_view digits =
        input_.substr(positive ? start : start + 1, integer_end - (positive ? start : start + 1));
    std::uint64_t magnitude = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // An integer above the 64-bit range fails this test and falls through to the double below:
    // 18446744073709551616 reads as 18446744073709552000.0.
    if (ec == std::errc{} && ptr == digits.data() + digits.size()) {
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63; // of INT64_MIN
      if (positive) {
        out.type = JsonNumber::Type::Unsigned;
        out.unsigned_value = magnitude;
        return true;
      }
      if (magnitude != 0 && magnitude <= kMinMagnitude) {
        out.type = JsonNumber::Type::Signed;
        // 2^63 doesn't fit in an int64_t, so negating it after the cast would overflow; the
        // minimum is named directly.
        out.signed_value = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                      : -static_cast<std::int64_t>(magnitude);
        return true;
      }
      // -0 and integers below INT64_MIN read as floating point.
    }
  }
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports overflow and underflow with the same code, so strtod tells them apart:
  // 1e400 becomes infinity and fails, while 1e-400 becomes 0 and passes. The copy supplies the
  // terminating null that strtod needs.
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as a tiny or zero value; only overflow is an error.
    const std::string copy(text);
    value = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(value)) {
      return fail_here("number out of range");
    }
  } else if (ec != std::errc{} || ptr != text.data() + text.size()) {
    return fail_here("invalid number");
  }
  out.type = JsonNumber::Type::Float;
  out.float_value = value;
  return true;
}

// Drops a value but parses it in full, so a syntax error inside an unwanted value still fails the
// document.
bool JsonReader::skip_value() {
  const auto next = peek();
  if (!next) {
    return fail_at_next("EOF while parsing a value");
  }
  switch (*next) {
  case 'n':
    bump();
    return literal_rest("ull");
  case 't':
    bump();
    return literal_rest("rue");
  case 'f':
    bump();
    return literal_rest("alse");
  case '-': {
    bump();
    JsonNumber number;
    return number_rest(false, number);
  }
  case '"': {
    bump();
    std::string text;
    return string_rest(text);
  }
  case '[':
    return skip_array();
  case '{':
    return skip_object();
  default:
    // The digit is not bumped, because number_rest reads it as the number's first.
    if (is_digit(*next)) {
      JsonNumber number;
      return number_rest(true, number);
    }
    return fail_at_next("expected value");
  }
}

bool JsonReader::skip_array() {
  if (!enter()) {
    return false;
  }
  bump();
  bool first = true;
  bool more = false;
  while (true) {
    // Stops with ']' still unread, hence the bump after the loop.
    if (!next_element(first, more)) {
      return false;
    }
    if (!more) {
      break;
    }
    if (!skip_value()) {
      return false;
    }
  }
  bump(); // ']'
  leave();
  return true;
}

// Same course as skip_array, with a name and colon before each value. Names are dropped as they
// come, so a repeated one is not noticed.
bool JsonReader::skip_object() {
  if (!enter()) {
    return false;
  }
  bump();
  bool first = true;
  std::optional<std::string> name;
  while (true) {
    if (!next_member(first, name)) {
      return false;
    }
    if (!name) {
      break;
    }
    if (!member_colon() || !skip_value()) {
      return false;
    }
  }
  bump(); // '}'
  leave();
  return true;
}

// Steps to the next member. True with a name means that the key is consumed and the colon comes
// next; true without one means that '}' is next and unread. The caller sets `first` to true before
// the first call and passes the same variable each time.
bool JsonReader::next_member(bool& first, std::optional<std::string>& name) {
  name.reset();
  auto next = peek();
  if (!next) {
    return fail_at_next("EOF while parsing an object");
  }
  if (*next == '}') {
    return true;
  }
  // A comma before the first member is not skipped: "{," takes the next branch and then fails
  // because the key is no string.
  if (*next == ',' && !first) {
    bump();
    next = peek();
  } else if (first) {
    first = false;
  } else {
    return fail_at_next("expected `,` or `}`");
  }
  if (!next) {
    return fail_at_next("EOF while parsing a value");
  }
  // An empty object has returned above, so a '}' here can only follow a comma.
  if (*next == '}') {
    return fail_at_next("trailing comma");
  }
  if (*next != '"') {
    return fail_at_next("key must be a string");
  }
  bump();
  std::string text;
  if (!string_rest(text)) {
    return false;
  }
  name = std::move(text);
  return true;
}

bool JsonReader::member_colon() {
  const auto next = peek();
  if (!next) {
    return fail_at_next("EOF while parsing an object");
  }
  if (*next != ':') {
    return fail_at_next("expected `:`");
  }
  bump();
  return true;
}

// Works like next_member, with `more` in place of the name. The element itself is left unread, so
// in "[," the comma is passed on as the start of an element, and reading the value rejects it.
bool JsonReader::next_element(bool& first, bool& more) {
  more = false;
  auto next = peek();
  if (!next) {
    return fail_at_next("EOF while parsing a list");
  }
  if (*next == ']') {
    return true;
  }
  if (*next == ',' && !first) {
    bump();
    next = peek();
  } else if (first) {
    first = false;
  } else {
    return fail_at_next("expected `,` or `]`");
  }
  if (!next) {
    return fail_at_next("EOF while parsing a value");
  }
  if (*next == ']') {
    return fail_at_next("trailing comma");
  }
  more = true;
  return true;
}

// For a caller that has taken all the elements it wants, so only ']' is accepted.
bool JsonReader::end_array() {
  const auto next = peek();
  if (!next) {
    return fail_at_next("EOF while parsing a list");
  }
  if (*next == ']') {
    bump();
    return true;
  }
  if (*next == ',') {
    bump();
    // Looks past the comma only to choose the message. At the end of the input `after` is empty
    // and compares unequal to ']'.
    const auto after = peek();
    return fail_at_next(after == ']' ? "trailing comma" : "trailing characters");
  }
  return fail_at_next("trailing characters");
}

bool JsonReader::end_object() {
  const auto next = peek();
  if (!next) {
    return fail_at_next("EOF while parsing an object");
  }
  if (*next == '}') {
    bump();
    return true;
  }
  return fail_at_next(*next == ',' ? "trailing comma" : "trailing characters");
}

// Whitespace after the value is allowed, since peek skips it.
bool JsonReader::end_document() {
  if (peek()) {
    return fail_at_next("trailing characters");
  }
  return true;
}

// Names the value found in place of the expected one, as in "invalid type: integer `5`, expected
// ...", and returns false in every case. A scalar is consumed first, so a syntax error inside it
// is reported instead. An array or object is named by its opening bracket, which stays unread.
bool JsonReader::invalid_type(std::string_view expected) {
  const auto next = peek();
  if (!next) {
    return fail_at_next("EOF while parsing a value");
  }
  std::string what;
  switch (*next) {
  case 'n':
    bump();
    if (!literal_rest("ull")) {
      return false;
    }
    what = "null";
    break;
  case 't':
    bump();
    if (!literal_rest("rue")) {
      return false;
    }
    what = "boolean `true`";
    break;
  case 'f':
    bump();
    if (!literal_rest("alse")) {
      return false;
    }
    what = "boolean `false`";
    break;
  case '"': {
    bump();
    std::string text;
    if (!string_rest(text)) {
      return false;
    }
    // Request strings can hold document text, which never goes into a log line.
    what = "string";
    break;
  }
  case '[':
    what = "sequence";
    break;
  case '{':
    what = "map";
    break;
  default: {
    // A '-' is consumed and a digit is not, which is the starting point number_rest expects in
    // each case.
    const bool positive = *next != '-';
    if (!positive) {
      bump();
    } else if (!is_digit(*next)) {
      return fail_at_next("expected value");
    }
    JsonNumber number;
    if (!number_rest(positive, number)) {
      return false;
    }
    what = describe_number(number);
  }
  }
  return fail_unpositioned("invalid type: " + what + ", expected " + std::string(expected));
}

} // namespace kestrune::server::internal
