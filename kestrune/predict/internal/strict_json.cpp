/*
 * Reads a JSON text into a JsonNode tree by way of the SAX interface of nlohmann::json. The parser
 * calls TreeBuilder once per event; scalars are put in place at once, while containers are also
 * pushed on a stack until their end event. Any callback that returns false stops the parse, and
 * read_json_document then gives none.
 */
#include "kestrune/predict/internal/strict_json.h"

#include <nlohmann/json.hpp>

namespace kestrune::predict::internal {

namespace {

// Builds JsonNode trees from the parser's events, without recursion.
class TreeBuilder {
public:
  using Json = nlohmann::json;

  bool null() { return place(JsonNode{.kind = JsonNode::Kind::Null}); }
  // Booleans and numbers keep their kind but lose their value, which is enough to tell a wrongly
  // typed member from a string.
  bool boolean(bool) { return place(JsonNode{.kind = JsonNode::Kind::Boolean}); }
  bool number_integer(Json::number_integer_t) { return number(); }
  bool number_unsigned(Json::number_unsigned_t) { return number(); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return number(); }
  bool string(Json::string_t& value) {
    return place(JsonNode{.kind = JsonNode::Kind::String, .text = std::move(value)});
  }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(JsonNode::Kind::Object); }
  bool key(Json::string_t& value) {
    key_ = std::move(value);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JsonNode::Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  std::optional<JsonNode> take() { return open_.empty() ? std::move(root_) : std::nullopt; }

private:
  bool number() { return place(JsonNode{.kind = JsonNode::Kind::Number}); }

  // Puts a node at the root, at the end of the open array, or under the last key of the open
  // object. The key is moved out before a nested object can overwrite key_ with its own.
  JsonNode* put(JsonNode node) {
    if (open_.empty()) {
      root_ = std::move(node);
      return &*root_;
    }
    JsonNode* parent = open_.back();
    if (parent->kind == JsonNode::Kind::Array) {
      parent->items.push_back(std::move(node));
      return &parent->items.back();
    }
    parent->members.emplace_back(std::move(key_), std::move(node));
    return &parent->members.back().second;
  }
  bool place(JsonNode node) {
    put(std::move(node));
    return true;
  }
  // A container stays open, and so keeps its address, until every child is in place.
  bool open(JsonNode::Kind kind) {
    // The root container counts as level one, so 64 nested arrays are read and the 65th ends the
    // parse.
    if (open_.size() >= kMaxJsonDepth) {
      return false;
    }
    open_.push_back(put(JsonNode{.kind = kind}));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::optional<JsonNode> root_;
  std::vector<JsonNode*> open_;
  std::string key_;
};

} // namespace

// The pointers lead into this node's own members and hold only while the node lives unchanged. A
// node that is not an object gives an empty list.
std::vector<const JsonNode*> JsonNode::members_named(std::string_view key) const {
  std::vector<const JsonNode*> found;
  for (const auto& [name, value] : members) {
    if (name == key) {
      found.push_back(&value);
    }
  }
  return found;
}

std::optional<JsonNode> read_json_document(std::string_view text) {
  // The parser would pass over a byte-order mark; here it is text before the value.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::nullopt;
  }
  TreeBuilder builder;
  try {
    if (!nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json,
                                   /*strict=*/true, /*ignore_comments=*/false)) {
      return std::nullopt;
    }
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return builder.take();
}

} // namespace kestrune::predict::internal
