// A strict reading of the service's JSON replies: the whole text must be one JSON value with
// nothing but JSON white space after it, and objects keep every member in order, a repeated
// key included, so that the reply readers can refuse a key given twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune::predict::internal {

struct JsonNode {
  enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

  Kind kind = Kind::Null;
  std::string text;                                      // String
  std::vector<JsonNode> items;                           // Array
  // A named struct rather than std::pair: a pair of a type still being defined cannot check
  // its constructors (clang refuses what g++ lets through).
  struct Member;
  std::vector<Member> members; // Object, in order, repeats kept

  bool is(Kind k) const { return kind == k; }
  // The members named `key`, in order.
  std::vector<const JsonNode*> members_named(std::string_view key) const;
};

struct JsonNode::Member {
  std::string first; // the name
  JsonNode second;   // the value
};

// Nesting deeper than this makes a text unreadable.
inline constexpr std::size_t kMaxJsonDepth = 64;

// The value of `text`, or none when it is not exactly one JSON value (leading and trailing
// JSON white space aside), nests too deep or holds invalid UTF-8.
std::optional<JsonNode> read_json_document(std::string_view text);

} // namespace kestrune::predict::internal
