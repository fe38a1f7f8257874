#include "kestrune/platform/internal/toml_span_editor.h"

#include "kestrune/base/text.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace kestrune::platform::internal {
namespace {

// Deeper than the reader allows, so that every document it accepted can be scanned.
constexpr int kMaxNesting = 300;

enum class StatementKind { KeyValue, Table, ArrayOfTables };

// One statement of the document: a key with its value, or a table header. Blank lines and
// comment lines are not statements; they stay where they are because nothing moves them.
struct Statement {
  StatementKind kind = StatementKind::KeyValue;
  std::vector<std::string> path; // the key or header, one decoded part per dotted piece
  std::size_t line_begin = 0;    // start of its first line, indentation included
  std::size_t key_begin = 0;     // first byte of the key, or the header's '['
  std::size_t value_begin = 0;   // KeyValue: the value's exact span
  std::size_t value_end = 0;
  std::size_t end = 0;          // past the line ending that closes it
  std::string_view line_ending; // "\n", "\r\n", or empty at the end of the text
};

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A scalar (number, boolean, date, time) ends at any of these.
bool ends_scalar(char c) {
  switch (c) {
  case ' ':
  case '\t':
  case '\r':
  case '\n':
  case ',':
  case '[':
  case ']':
  case '{':
  case '}':
  case '#':
  case '"':
  case '\'':
  case '=':
    return true;
  default:
    return false;
  }
}

bool is_full_date(std::string_view token) {
  return token.size() == 10 && is_digit(token[0]) && is_digit(token[1]) && is_digit(token[2]) &&
         is_digit(token[3]) && token[4] == '-' && is_digit(token[5]) && is_digit(token[6]) &&
         token[7] == '-' && is_digit(token[8]) && is_digit(token[9]);
}

std::optional<std::uint32_t> hex_value(std::string_view digits) {
  std::uint32_t value = 0;
  for (const char c : digits) {
    value <<= 4;
    if (is_digit(c)) {
      value |= static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

// Splits a document into statements, with the exact spans of keys and values. It follows the
// TOML grammar closely enough to find where every value ends (strings of all four kinds,
// arrays over several lines with comments, inline tables, dates with a blank before the time);
// anything it does not understand stops it with an error rather than a guess.
class Scanner {
public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::expected<std::vector<Statement>, std::string> statements() {
    std::vector<Statement> out;
    while (!at_end()) {
      const std::size_t line_begin = pos_;
      skip_blanks();
      if (at_line_end()) {
        consume_line_end();
        continue;
      }
      if (peek() == '#') {
        skip_comment();
        if (!finish_line()) {
          return std::unexpected(error_);
        }
        continue;
      }
      Statement statement;
      statement.line_begin = line_begin;
      statement.key_begin = pos_;
      if (!(peek() == '[' ? header(statement) : key_value(statement))) {
        return std::unexpected(error_);
      }
      skip_blanks();
      if (peek() == '#') {
        skip_comment();
      }
      const std::size_t ending_begin = pos_;
      if (!finish_line()) {
        return std::unexpected(error_);
      }
      statement.line_ending = text_.substr(ending_begin, pos_ - ending_begin);
      statement.end = pos_;
      out.push_back(std::move(statement));
    }
    return out;
  }

private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  bool looking_at(std::string_view what) const {
    return !at_end() && text_.substr(pos_).starts_with(what);
  }
  void advance(std::size_t count) { pos_ = std::min(text_.size(), pos_ + count); }

  bool fail(std::string_view what) {
    const std::string_view before = text_.substr(0, std::min(pos_, text_.size()));
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    error_ = std::string(what) + " at line " + std::to_string(line);
    return false;
  }

  void skip_blanks() {
    while (peek() == ' ' || peek() == '\t') {
      ++pos_;
    }
  }

  // LF, CR LF, or the end of the text.
  bool at_line_end() const { return at_end() || peek() == '\n' || looking_at("\r\n"); }

  void consume_line_end() { advance(peek() == '\r' ? 2 : 1); }

  // Up to the line ending, which stays.
  void skip_comment() {
    while (!at_line_end()) {
      ++pos_;
    }
  }

  bool finish_line() {
    if (!at_line_end()) {
      return fail("unexpected text after a value");
    }
    if (!at_end()) {
      consume_line_end();
    }
    return true;
  }

  // Blank lines and comments between the elements of an array or an inline table.
  void skip_space_inside_brackets() {
    for (;;) {
      skip_blanks();
      if (peek() == '#') {
        skip_comment();
      }
      if (at_end() || !at_line_end()) {
        return;
      }
      consume_line_end();
    }
  }

  bool header(Statement& statement) {
    const bool array = peek(1) == '[';
    statement.kind = array ? StatementKind::ArrayOfTables : StatementKind::Table;
    advance(array ? 2 : 1);
    if (!key_path(statement.path)) {
      return false;
    }
    if (peek() != ']' || (array && peek(1) != ']')) {
      return fail("a table header is not closed");
    }
    advance(array ? 2 : 1);
    return true;
  }

  bool key_value(Statement& statement) {
    statement.kind = StatementKind::KeyValue;
    if (!key_path(statement.path)) {
      return false;
    }
    if (peek() != '=') {
      return fail("expected '=' after a key");
    }
    ++pos_;
    skip_blanks();
    statement.value_begin = pos_;
    if (!skip_value(0)) {
      return false;
    }
    statement.value_end = pos_;
    return true;
  }

  // Dotted keys, blanks allowed around the dots; ends after the blanks that follow.
  bool key_path(std::vector<std::string>& path) {
    for (;;) {
      skip_blanks();
      std::string part;
      if (!simple_key(part)) {
        return false;
      }
      path.push_back(std::move(part));
      skip_blanks();
      if (peek() != '.') {
        return true;
      }
      ++pos_;
    }
  }

  bool simple_key(std::string& out) {
    if (peek() == '"') {
      return basic_string(&out);
    }
    if (peek() == '\'') {
      return literal_string(&out);
    }
    const std::size_t begin = pos_;
    while (is_bare_key_char(peek())) {
      ++pos_;
    }
    if (pos_ == begin) {
      return fail("expected a key");
    }
    out.assign(text_.substr(begin, pos_ - begin));
    return true;
  }

  // A one-line basic string; decoded into `out` when it is given.
  bool basic_string(std::string* out) {
    ++pos_;
    while (!at_end()) {
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\n' || c == '\r') {
        break;
      }
      if (c == '\\') {
        if (!escape(out)) {
          return false;
        }
        continue;
      }
      if (out != nullptr) {
        out->push_back(c);
      }
      ++pos_;
    }
    return fail("a string is not closed");
  }

  bool escape(std::string* out) {
    char simple = '\0';
    switch (peek(1)) {
    case 'b':
      simple = '\b';
      break;
    case 't':
      simple = '\t';
      break;
    case 'n':
      simple = '\n';
      break;
    case 'f':
      simple = '\f';
      break;
    case 'r':
      simple = '\r';
      break;
    case '"':
      simple = '"';
      break;
    case '\\':
      simple = '\\';
      break;
    case 'u':
    case 'U': {
      const std::size_t digits = peek(1) == 'u' ? 4 : 8;
      if (pos_ + 2 + digits > text_.size()) {
        return fail("a string has a bad escape");
      }
      const auto value = hex_value(text_.substr(pos_ + 2, digits));
      if (!value || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF)) {
        return fail("a string has a bad escape");
      }
      if (out != nullptr) {
        base::append_utf8(*out, static_cast<char32_t>(*value));
      }
      advance(2 + digits);
      return true;
    }
    default:
      return fail("a string has a bad escape");
    }
    if (out != nullptr) {
      out->push_back(simple);
    }
    advance(2);
    return true;
  }

  bool literal_string(std::string* out) {
    ++pos_;
    const std::size_t begin = pos_;
    while (!at_end() && text_[pos_] != '\'' && text_[pos_] != '\n' && text_[pos_] != '\r') {
      ++pos_;
    }
    if (peek() != '\'') {
      return fail("a string is not closed");
    }
    if (out != nullptr) {
      out->assign(text_.substr(begin, pos_ - begin));
    }
    ++pos_;
    return true;
  }

  // """...""" or '''...'''. One or two quotes may stand right before the closing three, so the
  // string ends after the last quote of the first run of three or more.
  bool multi_line_string(char quote, bool escapes) {
    advance(3);
    while (!at_end()) {
      const char c = text_[pos_];
      if (escapes && c == '\\') {
        advance(2);
        continue;
      }
      if (c == quote) {
        std::size_t run = 0;
        while (peek(run) == quote) {
          ++run;
        }
        advance(run);
        if (run >= 3) {
          return true;
        }
        continue;
      }
      ++pos_;
    }
    return fail("a multi-line string is not closed");
  }

  bool skip_value(int depth) {
    if (depth > kMaxNesting) {
      return fail("values are nested too deeply");
    }
    if (looking_at("\"\"\"")) {
      return multi_line_string('"', true);
    }
    if (looking_at("'''")) {
      return multi_line_string('\'', false);
    }
    switch (peek()) {
    case '"':
      return basic_string(nullptr);
    case '\'':
      return literal_string(nullptr);
    case '[':
      return array(depth);
    case '{':
      return inline_table(depth);
    default:
      return scalar();
    }
  }

  bool array(int depth) {
    ++pos_;
    for (;;) {
      skip_space_inside_brackets();
      if (peek() == ']') {
        ++pos_;
        return true;
      }
      if (at_end()) {
        return fail("an array is not closed");
      }
      if (!skip_value(depth + 1)) {
        return false;
      }
      skip_space_inside_brackets();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        return true;
      }
      return fail("expected ',' or ']' in an array");
    }
  }

  bool inline_table(int depth) {
    ++pos_;
    for (;;) {
      skip_space_inside_brackets();
      if (peek() == '}') {
        ++pos_;
        return true;
      }
      if (at_end()) {
        return fail("an inline table is not closed");
      }
      std::vector<std::string> path;
      if (!key_path(path)) {
        return false;
      }
      if (peek() != '=') {
        return fail("expected '=' after a key");
      }
      ++pos_;
      skip_blanks();
      if (!skip_value(depth + 1)) {
        return false;
      }
      skip_space_inside_brackets();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        return true;
      }
      return fail("expected ',' or '}' in an inline table");
    }
  }

  bool scalar() {
    const std::size_t begin = pos_;
    const auto scan = [this] {
      while (!at_end() && !ends_scalar(text_[pos_])) {
        ++pos_;
      }
    };
    scan();
    if (pos_ == begin) {
      return fail("expected a value");
    }
    // A date and a time may be separated by one blank instead of 'T'.
    if (is_full_date(text_.substr(begin, pos_ - begin)) && peek() == ' ' && is_digit(peek(1)) &&
        is_digit(peek(2)) && peek(3) == ':') {
      ++pos_;
      scan();
    }
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

// The line ending that the document uses: that of its first line, LF when it has none.
std::string_view document_line_ending(std::string_view document) {
  const std::size_t lf = document.find('\n');
  return lf != std::string_view::npos && lf > 0 && document[lf - 1] == '\r' ? "\r\n" : "\n";
}

bool ends_with_blank_line(std::string_view text) {
  if (!text.ends_with('\n')) {
    return false;
  }
  text.remove_suffix(1);
  if (text.ends_with('\r')) {
    text.remove_suffix(1);
  }
  const std::size_t previous = text.rfind('\n');
  const std::string_view last =
      previous == std::string_view::npos ? text : text.substr(previous + 1);
  return last.find_first_not_of(" \t\r") == std::string_view::npos;
}

std::string quoted(std::string_view name) {
  return "`" + std::string(name) + "`";
}

// `line` placed right after statement `after`: on the next line, with the same indentation
// when `after` is a key.
std::string insert_after(std::string_view document, const Statement& after, std::string_view line,
                         std::string_view eol) {
  std::string indented;
  if (after.kind == StatementKind::KeyValue) {
    indented = document.substr(after.line_begin, after.key_begin - after.line_begin);
  }
  indented += line;

  std::string out(document.substr(0, after.end));
  if (after.line_ending.empty()) {
    out += eol; // the statement closed the text without a line ending
    out += indented;
    out += eol;
  } else {
    out += indented;
    out += after.line_ending;
  }
  out += document.substr(after.end);
  return out;
}

std::string append_table(std::string_view document, std::string_view table, std::string_view key,
                         std::string_view value_text, std::string_view eol) {
  std::string out(document);
  if (!out.empty()) {
    if (!out.ends_with('\n')) {
      out += eol;
    }
    if (!ends_with_blank_line(out)) {
      out += eol;
    }
  }
  out += "[" + toml_key_text(table) + "]";
  out += eol;
  out += toml_key_text(key) + " = " + std::string(value_text);
  out += eol;
  return out;
}

std::string replace_value(std::string_view document, const Statement& statement,
                          std::string_view value_text) {
  std::string out(document.substr(0, statement.value_begin));
  out += value_text;
  out += document.substr(statement.value_end);
  return out;
}

} // namespace

std::string toml_bool_text(bool value) {
  return value ? "true" : "false";
}

std::string toml_integer_text(std::int64_t value) {
  return std::to_string(value);
}

std::string toml_string_text(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      if (byte < 0x20 || byte == 0x7F) {
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
      } else {
        out += c;
      }
    }
  }
  out += '"';
  return out;
}

std::string toml_string_list_text(std::span<const std::string> values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) {
      out += ", ";
    }
    out += toml_string_text(values[i]);
  }
  out += ']';
  return out;
}

std::string toml_key_text(std::string_view name) {
  if (!name.empty() && std::all_of(name.begin(), name.end(), is_bare_key_char)) {
    return std::string(name);
  }
  return toml_string_text(name);
}

std::expected<std::string, std::string> set_toml_value(std::string_view document,
                                                       std::string_view table, std::string_view key,
                                                       std::string_view value_text) {
  auto scanned = Scanner(document).statements();
  if (!scanned) {
    return std::unexpected(std::move(scanned.error()));
  }
  const std::vector<Statement>& statements = *scanned;
  const std::string_view eol = document_line_ending(document);

  // Which statements give the root entry `table`: its [table] header, dotted keys at the root
  // (table.x = ...), or only headers of its sub-tables ([table.x]), which define it implicitly.
  const auto first_header = static_cast<std::size_t>(
      std::find_if(statements.begin(), statements.end(),
                   [](const Statement& s) { return s.kind != StatementKind::KeyValue; }) -
      statements.begin());
  std::optional<std::size_t> header;
  std::optional<std::size_t> last_dotted;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const Statement& s = statements[i];
    if (s.path.front() != table) {
      continue;
    }
    if (s.kind == StatementKind::KeyValue) {
      if (i >= first_header) {
        continue; // a key of some other table
      }
      if (s.path.size() == 1) {
        const bool inline_table = document[s.value_begin] == '{';
        return std::unexpected(quoted(table) +
                               (inline_table ? " is an inline table" : " is a value") +
                               ", not a [" + toml_key_text(table) + "] table");
      }
      last_dotted = i;
    } else if (s.path.size() == 1) {
      if (s.kind == StatementKind::ArrayOfTables) {
        return std::unexpected(quoted(table) + " is an array of tables, not a [" +
                               toml_key_text(table) + "] table");
      }
      header = i;
    }
  }

  // The key must not be a table itself: it has no value to replace, and a value beside it
  // would clash with the keys it holds.
  const auto key_is_table = [&] {
    return std::unexpected(quoted(std::string(table) + "." + std::string(key)) +
                           " is a table, not a value");
  };
  for (const Statement& s : statements) {
    if (s.kind != StatementKind::KeyValue && s.path.size() >= 2 && s.path[0] == table &&
        s.path[1] == key) {
      return key_is_table();
    }
  }

  const std::string line = toml_key_text(key) + " = " + std::string(value_text);
  if (header) {
    std::optional<std::size_t> last_key;
    for (std::size_t i = *header + 1;
         i < statements.size() && statements[i].kind == StatementKind::KeyValue; ++i) {
      const Statement& s = statements[i];
      if (s.path.front() == key) {
        if (s.path.size() > 1) {
          return key_is_table();
        }
        return replace_value(document, s, value_text);
      }
      last_key = i;
    }
    return insert_after(document, statements[last_key.value_or(*header)], line, eol);
  }
  if (last_dotted) {
    for (std::size_t i = 0; i < first_header; ++i) {
      const Statement& s = statements[i];
      if (s.path.size() >= 2 && s.path[0] == table && s.path[1] == key) {
        if (s.path.size() > 2) {
          return key_is_table();
        }
        return replace_value(document, s, value_text);
      }
    }
    return insert_after(document, statements[*last_dotted], toml_key_text(table) + "." + line, eol);
  }
  return append_table(document, table, key, value_text, eol);
}

} // namespace kestrune::platform::internal
