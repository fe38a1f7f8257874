/*
 * Turns META's TOML text into a Metadata by looking up its known keys in the root table. Only
 * `name` must be present, and other keys in the table are ignored. The first problem met ends the
 * parse, so a caller gets either a whole record or one message.
 */
#include "kestrune/format/container.h"

#include <toml++/toml.h>

namespace kestrune::format {
namespace {

// Reads an optional string key; false (with `error` set) when the key holds another type.
bool read_string(const toml::table& root, std::string_view key, std::string& out,
                 std::string& error) {
  // An absent key leaves `out` as it was and counts as success, which is why parse_metadata tests
  // for `name` itself.
  const toml::node* node = root.get(key);
  if (node == nullptr) {
    return true;
  }
  if (const auto* value = node->as_string()) {
    out = value->get();
    return true;
  }
  error = "invalid type: expected a string for key `" + std::string(key) + "`";
  return false;
}

} // namespace

std::expected<Metadata, std::string> parse_metadata(std::string_view text) {
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    std::string message(e.description());
    const auto& where = e.source().begin;
    message += " at line " + std::to_string(where.line) + ", column " + std::to_string(where.column);
    return std::unexpected(std::move(message));
  }

  Metadata metadata;
  std::string error;
  const toml::node* name = root.get("name");
  if (name == nullptr) {
    return std::unexpected(std::string("missing field `name`"));
  }
  if (!read_string(root, "name", metadata.name, error) ||
      !read_string(root, "license", metadata.license, error) ||
      !read_string(root, "attribution", metadata.attribution, error) ||
      !read_string(root, "source", metadata.source, error) ||
      !read_string(root, "version", metadata.version, error)) {
    return std::unexpected(std::move(error));
  }
  if (const toml::node* entries = root.get("entries")) {
    // TOML integers are signed 64-bit, so the largest count that can be read is 2^63 - 1. A float
    // such as 3.0 is another type and is refused.
    const auto* value = entries->as_integer();
    if (value == nullptr || value->get() < 0) {
      return std::unexpected(std::string(
          "invalid value: expected an unsigned 64-bit integer for key `entries`"));
    }
    metadata.entries = static_cast<std::uint64_t>(value->get());
  }
  if (!read_string(root, "generator", metadata.generator, error)) {
    return std::unexpected(std::move(error));
  }
  return metadata;
}

} // namespace kestrune::format
