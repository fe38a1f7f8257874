/*
 * Changes one key of a TOML document by editing its text, then proves the edit before anything
 * reaches the disk. The public setters wrap their value in a ConfigValue and hand it to rewrite,
 * which reads the file, calls rewrite_config_text and writes the result only on success. In
 * between, the value takes two routes: as text through value_text into the span editor, and as a
 * node through assign into the parsed old document. The new text, parsed again, must equal that
 * second result, or the edit is refused.
 */
#include "kestrune/platform/config_rewrite.h"

#include "kestrune/base/file_io.h"
#include "kestrune/base/text.h"
#include "kestrune/platform/default_config.h"
#include "kestrune/platform/internal/config_edit.h"
#include "kestrune/platform/internal/config_reader.h"
#include "kestrune/platform/internal/toml_span_editor.h"

#include <toml++/toml.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace kestrune::platform {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Joins several lambdas into one callable by inheriting their call operators, so std::visit picks
// the handler by overload resolution on the type the ConfigValue holds.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// Turns the parser's exception into an error value, so callers handle a syntax error like their
// other failures. The message is built from the description and the start position alone.
std::expected<toml::table, std::string> parse_document(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    return std::unexpected(internal::toml_parse_error_text(
        error.description(), error.source().begin.line, error.source().begin.column));
  }
}

// Deep equality of two parsed documents. The reader's own comparison finds a NaN unequal to
// itself, which would refuse every rewrite of a file holding one.
bool same_node(const toml::node& a, const toml::node& b) {
  // Equal types are what let the casts of b below be dereferenced without a null check. The test
  // also keeps the integer 1 apart from the float 1.0.
  if (a.type() != b.type()) {
    return false;
  }
  if (const auto* table = a.as_table()) {
    const auto& other = *b.as_table();
    // With equal sizes, finding each name of a in b proves that the key sets match. Without this
    // test {x = 1} would equal {x = 1, y = 2}, and a stray added key would pass.
    if (table->size() != other.size()) {
      return false;
    }
    for (const auto& [name, node] : *table) {
      const toml::node* match = other.get(name.str());
      if (match == nullptr || !same_node(node, *match)) {
        return false;
      }
    }
    return true;
  }
  if (const auto* array = a.as_array()) {
    const auto& other = *b.as_array();
    if (array->size() != other.size()) {
      return false;
    }
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (!same_node((*array)[i], other[i])) {
        return false;
      }
    }
    return true;
  }
  if (const auto* number = a.as_floating_point()) {
    const double x = number->get();
    const double y = b.as_floating_point()->get();
    return x == y || (std::isnan(x) && std::isnan(y));
  }
  // Strings, integers, booleans, dates and times end up here. The visitor receives a as its
  // concrete node type, and the type check at the top makes the cast of b to that same type valid.
  return a.visit([&b](const auto& value) {
    using Node = std::remove_cvref_t<decltype(value)>;
    if constexpr (toml::is_value<Node>) {
      return value.get() == static_cast<const Node&>(b).get();
    } else {
      return false; // tables and arrays were compared above
    }
  });
}

// Renders the value as TOML source for the span editor. It must parse back to the node that assign
// stores for the same value, otherwise same_node refuses the edit.
std::string value_text(const internal::ConfigValue& value) {
  return std::visit(
      Overloaded{
          [](bool v) { return internal::toml_bool_text(v); },
          [](std::int64_t v) { return internal::toml_integer_text(v); },
          [](std::string_view v) { return internal::toml_string_text(v); },
          [](std::span<const std::string> v) { return internal::toml_string_list_text(v); },
      },
      value);
}

// Stores the value in a parsed table, the counterpart of value_text. An existing entry is replaced
// whatever its type; strings are copied because the table owns its nodes, and an empty list
// becomes an empty array.
void assign(toml::table& table, std::string_view key, const internal::ConfigValue& value) {
  std::visit(Overloaded{
                 [&](bool v) { table.insert_or_assign(key, v); },
                 [&](std::int64_t v) { table.insert_or_assign(key, v); },
                 [&](std::string_view v) { table.insert_or_assign(key, std::string(v)); },
                 [&](std::span<const std::string> v) {
                   toml::array array;
                   for (const std::string& item : v) {
                     array.push_back(item);
                   }
                   table.insert_or_assign(key, std::move(array));
                 },
             },
             value);
}

bool is_valid_value(const internal::ConfigValue& value) {
  return std::visit(Overloaded{
                        [](bool) { return true; },
                        [](std::int64_t) { return true; },
                        [](std::string_view v) { return base::is_valid_utf8(v); },
                        [](std::span<const std::string> v) {
                          // One bad item rejects the whole list; an empty list passes.
                          for (const std::string& item : v) {
                            if (!base::is_valid_utf8(item)) {
                              return false;
                            }
                          }
                          return true;
                        },
                    },
                    value);
}

std::expected<void, ConfigError> rewrite(const std::filesystem::path& path, std::string_view table,
                                         std::string_view key, const internal::ConfigValue& value) {
  auto bytes = base::read_file(path);
  std::string text;
  if (bytes) {
    text = std::move(*bytes);
  } else if (base::is_not_found(bytes.error())) {
    text = default_config_text();
  } else {
    // Other read failures stop here. Going on with the default text would replace a file that
    // exists but could not be read, and lose the user's settings.
    return std::unexpected(
        ConfigError{ConfigErrorKind::Read, path, bytes.error().message(), bytes.error()});
  }
  if (!base::is_valid_utf8(text)) {
    return std::unexpected(ConfigError{ConfigErrorKind::Read, path,
                                       "stream did not contain valid UTF-8",
                                       std::make_error_code(std::errc::illegal_byte_sequence)});
  }

  auto edited = internal::rewrite_config_text(text, table, key, value);
  if (!edited) {
    return std::unexpected(ConfigError{ConfigErrorKind::Edit, path, std::move(edited.error()), {}});
  }
  // Reached only with an edited text that passed the checks in rewrite_config_text, so a refused
  // edit leaves the file untouched.
  if (auto written = base::write_file_atomically(path, *edited); !written) {
    return std::unexpected(
        ConfigError{ConfigErrorKind::Write, path, written.error().message(), written.error()});
  }
  return {};
}

} // namespace

namespace internal {

std::expected<std::string, std::string> rewrite_config_text(std::string_view document,
                                                            std::string_view table,
                                                            std::string_view key,
                                                            const ConfigValue& value) {
  // A byte-order mark is no part of the TOML document, but it is part of the file, and stays.
  const bool marked = document.starts_with(kByteOrderMark);
  // Only the local view moves past the mark. Both parses, the editor and the reader work on the
  // text without it, and it is put back at the very end.
  if (marked) {
    document.remove_prefix(kByteOrderMark.size());
  }
  if (!base::is_valid_utf8(table) || !base::is_valid_utf8(key)) {
    return std::unexpected("the table and key names must be valid UTF-8");
  }
  if (!is_valid_value(value)) {
    return std::unexpected("the value for `" + std::string(table) + "." + std::string(key) +
                           "` is not valid UTF-8");
  }

  // Parsing the old text first refuses a broken document before the editor touches it, and yields
  // the table from which the expected result is built.
  auto before = parse_document(document);
  if (!before) {
    return std::unexpected(std::move(before.error()));
  }
  auto edited = set_toml_value(document, table, key, value_text(value));
  if (!edited) {
    return std::unexpected(std::move(edited.error()));
  }
  auto after = parse_document(*edited);
  if (!after) {
    return std::unexpected(std::move(after.error()));
  }

  // The edit must have set that one value and nothing else. The span editor is built to
  // guarantee it; this makes sure that no document it reads differently from the reader can
  // lose a value.
  toml::table expected = std::move(*before);
  // Null when the root has no such name or holds something other than a table there. The model
  // then gets a fresh empty table, and insert_or_assign returns an iterator through which the
  // stored node is reached.
  toml::table* section = expected.get_as<toml::table>(table);
  if (section == nullptr) {
    section = expected.insert_or_assign(table, toml::table{}).first->second.as_table();
  }
  assign(*section, key, value);
  // For example, setting b = true under [general] in a document holding only a = 1 there gives the
  // model general = {a = 1, b = true}. If the edited text parses to a table without a, or with b
  // elsewhere, the result is refused.
  if (!same_node(expected, *after)) {
    return std::unexpected("the edit of `" + std::string(table) + "." + std::string(key) +
                           "` would change other values");
  }

  // A file the loader accepted stays loadable: a value of the wrong type or range would make
  // the server fall back to the defaults for every setting.
  if (read_config_text(document)) {
    if (auto config = read_config_text(*edited); !config) {
      return std::unexpected(std::move(config.error()));
    }
  }
  if (marked) {
    edited->insert(0, kByteOrderMark);
  }
  return std::move(*edited);
}

} // namespace internal

std::expected<void, ConfigError> set_config_bool(const std::filesystem::path& path,
                                                 std::string_view table, std::string_view key,
                                                 bool value) {
  return rewrite(path, table, key, value);
}

std::expected<void, ConfigError> set_config_integer(const std::filesystem::path& path,
                                                    std::string_view table, std::string_view key,
                                                    std::int64_t value) {
  return rewrite(path, table, key, value);
}

std::expected<void, ConfigError> set_config_string(const std::filesystem::path& path,
                                                   std::string_view table, std::string_view key,
                                                   std::string_view value) {
  // The ConfigValue borrows the caller's characters instead of copying them, which suffices
  // because rewrite is finished with them when it returns. The list setter below borrows its span
  // in the same way.
  return rewrite(path, table, key, value);
}

std::expected<void, ConfigError> set_config_string_list(const std::filesystem::path& path,
                                                        std::string_view table,
                                                        std::string_view key,
                                                        std::span<const std::string> values) {
  return rewrite(path, table, key, values);
}

} // namespace kestrune::platform
