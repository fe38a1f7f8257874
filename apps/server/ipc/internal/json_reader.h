// JsonReader: a strict pull reader over one request body, for decoders that map JSON straight
// onto records without building a tree. It tracks the byte position for error messages
// ("... at line 1 column 13"), limits the nesting depth, and keeps the first error.
//
// Two kinds of error: syntax errors are positioned where they are found; errors about a value
// (wrong type, out of range, missing field) are raised unpositioned and take the position of
// the enclosing value once it has been read (`fix_position`), so that they point just past
// the value they are about.
//
// Every operation that can fail returns false once an error has been raised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/server/ipc/frame_error.h"

namespace kestrune::server::internal {

// A JSON number as read: an integer that fits u64 (or i64 when negative), else a double.
struct JsonNumber {
  enum class Type : std::uint8_t { Unsigned, Signed, Float };
  Type type = Type::Unsigned;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
};

class JsonReader {
public:
  JsonReader(std::string_view input, std::size_t max_depth);

  // Skips JSON white space and returns the next byte without taking it; none at the end.
  std::optional<char> peek();
  // Takes the byte that `peek` returned.
  void bump() { ++index_; }

  // The rest of a literal whose first byte was taken ("rue" after 't').
  bool literal_rest(std::string_view rest);
  // A string whose opening quote was taken; `out` receives its UTF-8 text.
  bool string_rest(std::string& out);
  // A number after its optional '-' (taken when `positive` is false).
  bool number_rest(bool positive, JsonNumber& out);
  // Reads and checks one value of any kind, keeping nothing.
  bool skip_value();

  // Around the reading of an array or object: fails past the depth limit. Call before taking
  // the opening bracket.
  bool enter();
  void leave() { --depth_; }

  // Object and array punctuation, after the opening bracket was taken. `first` starts true.
  // next_member: `name` is set when a member follows, left empty at the closing brace (not
  // taken). next_element: `more` tells whether an element follows.
  bool next_member(bool& first, std::optional<std::string>& name);
  bool member_colon();
  bool next_element(bool& first, bool& more);
  // The closing bracket of a record read in full; extra content is an error.
  bool end_array();
  bool end_object();
  // After the body's one document only white space may follow.
  bool end_document();

  // The value at `peek` is not of the `expected` kind: reads past it (scalars) and raises
  // "invalid type: <what it is>, expected <expected>".
  bool invalid_type(std::string_view expected);

  // Raises an error at the last byte taken, at the next byte, or unpositioned.
  bool fail_here(std::string message);
  bool fail_at_next(std::string message);
  bool fail_unpositioned(std::string message);
  // Gives an unpositioned error the position of the last byte taken.
  void fix_position();

  bool failed() const { return error_.has_value(); }
  JsonError error() const;

  // Runs `step` with the current error set aside, then restores it: for the punctuation that
  // a failed record still reads past before its error is positioned.
  template <class F> void quietly(F step) {
    auto saved = std::move(error_);
    error_.reset();
    step();
    error_ = std::move(saved);
  }

private:
  struct PendingError {
    std::string message;
    std::optional<std::size_t> index; // byte index the position is computed from
  };

  bool skip_array();
  bool skip_object();
  bool hex_escape(std::uint32_t& out);
  JsonError positioned(const PendingError& error) const;

  std::string_view input_;
  std::size_t index_ = 0;
  std::size_t depth_ = 0;
  std::size_t max_depth_;
  std::optional<PendingError> error_;
};

// How a number is named in "invalid type" and "invalid value" messages: "integer `5`",
// "floating point `1.0`".
std::string describe_number(const JsonNumber& number);

} // namespace kestrune::server::internal
